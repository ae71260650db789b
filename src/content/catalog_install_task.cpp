/*
 * Carries out an install job from start to final report. The task takes the operation lock and
 * calls run_install, which resolves versions, downloads into a staging folder named after the job,
 * imports the files into the instance and records where they came from. Failures travel back as
 * results or exceptions to the task, which turns each into the same closing sequence. The instance
 * folder stays unchanged until every download has passed its checks and the last cancel test is
 * over.
 */
#include "content/catalog_install.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "content/catalog_inventory.hpp"
#include "content/content_import.hpp"
#include "content/installed_by_sha1.hpp"
#include "content/modrinth_api.hpp"
#include "content/modrinth_files.hpp"
#include "content/modrinth_query.hpp"
#include "core/json_members.hpp"
#include "core/system_error.hpp"
#include "core/unicode_lower.hpp"
#include "net/download_fallback.hpp"
#include "state/app_http_client.hpp"
#include "state/file_safety.hpp"
#include "state/jobs.hpp"
#include "state/state_file.hpp"

namespace quendari::content {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Gives nothing when `hashes` is missing or malformed, so callers need no checks of their own.
std::optional<std::string> sha1_of(const json& file) {
  if (!file.is_object()) return std::nullopt;
  auto hashes = file.find("hashes");
  if (hashes == file.end() || !hashes->is_object()) return std::nullopt;
  return json_text_copy(*hashes, "sha1");
}

// One slot for the whole process, created on first use. set_after_downloads_hook fills it and
// download_all reads it; an empty function means no call.
std::function<void()>& after_downloads_hook() {
  static std::function<void()> hook;
  return hook;
}

// Full paths of the downloaded files, in download order, ready for import_content_files.
struct Staged {
  std::vector<std::string> paths;
};

// Downloads every resolved file, dependencies first, into the staging folder.
// Each target is checked before its download; nothing in the instance changes.
Result<Staged> download_all(state::AppState& state, const net::Client& client, const std::vector<json>& resolved,
                            std::string_view instance_id, std::string_view kind, const fs::path& staging,
                            const runtime::CancelFlag& cancel) {
  std::error_code ec;
  fs::create_directories(staging, ec);
  if (ec) return fail(system_error_text(ec.value()));
  const std::string_view folder = catalog_folder_name(kind);
  Staged staged;
  std::set<std::string> taken;
  // The resolver puts the requested project first, so walking backwards leaves it until last.
  for (auto record = resolved.rbegin(); record != resolved.rend(); ++record) {
    auto file = pick_primary_file(*record);
    if (!file) return fail(std::move(file.error()));
    auto raw_name = json_text_copy(*file, "filename");
    if (!raw_name) return fail("模组缺少文件名");
    // The name comes from the network and becomes part of two paths, so it is checked before
    // either is built.
    auto name = check_download_file_name(*raw_name);
    if (!name) return fail(std::move(name.error()));
    const std::string lowered = unicode_lower(*name);
    if (!lowered.ends_with(kind == "mods" ? ".jar" : ".zip")) return fail("下载文件类型与所选内容不符，未安装。");
    // Compared in lower case, so "Foo.jar" and "foo.jar" clash here; on a file system that ignores
    // case they would be the same file.
    if (!taken.insert(lowered).second) return fail("依赖使用了重复文件名，未安装。");
    // Looked up again for each file, so an instance removed during the downloads ends the job with
    // an error.
    auto instance = state::instance_by_id(state, instance_id);
    if (!instance) return fail(std::move(instance.error()));
    auto target = state::confine_relative_path(instance->game_dir, fmt::format("{}/{}", folder, *name));
    if (!target) return fail(std::move(target.error()));
    // lstat: a dangling link counts as taken too.
    struct stat existing {};
    if (::lstat(target->c_str(), &existing) == 0)
      return fail(fmt::format("「{}」已存在。请先在实例管理中检查，不会覆盖已有文件。", *name));
    // A file without a valid SHA-1 is refused before the transfer, since there would be nothing to
    // verify it against.
    auto sha1 = valid_sha1_hex(sha1_of(*file));
    if (!sha1) return fail("模组缺少有效SHA-1校验，未下载");
    auto url = json_text_copy(*file, "url");
    if (!url) return fail("模组缺少下载地址");
    const fs::path destination = staging / *name;
    // The hash is lowered before it is handed over as the expected checksum.
    Q_TRY(net::download_with_fallback(client, *url, destination, cancel, ascii_lower(*sha1)));
    staged.paths.push_back(destination.string());
  }
  if (after_downloads_hook()) after_downloads_hook()();
  // The last point where a cancel counts: the import that follows is not given the flag.
  if (runtime::is_cancelled(cancel)) return fail("已取消。下载缓存保留在应用目录。");
  return staged;
}

// Records the Modrinth identity of the new files in the inventory cache.
Status record_identities(state::AppState& state, const std::vector<json>& resolved, const std::string& instance_id,
                         std::string_view kind) {
  // Scans after the import so that the new files are in the list. The whole list is then written
  // back, with identities filled in for the files just installed.
  auto scanned = scan_content_folder(state, instance_id, kind);
  if (!scanned) return fail(std::move(scanned.error()));
  for (const auto& record : resolved) {
    auto file = pick_primary_file(record);
    if (!file) return fail(std::move(file.error()));
    auto raw_name = json_text_copy(*file, "filename");
    // Uses the same name check as the download, so the result equals the name on disk. A record
    // without a usable name or scan entry is passed over, as its identity is only extra
    // information.
    auto name = raw_name ? check_download_file_name(*raw_name) : Result<std::string>(fail(""));
    if (!name) continue;
    auto entry = std::ranges::find_if(*scanned, [&](const LocalMod& m) { return m.file == *name; });
    if (entry == scanned->end()) continue;
    entry->project_id = json_text_copy(record, "project_id");
    entry->version_id = json_text_copy(record, "id");
    entry->sha1 = sha1_of(*file).value_or("");
  }
  return write_catalog_cache(state.data_dir, catalog_cache_key(instance_id, kind), *scanned);
}

std::string success_text(std::string_view kind, std::uint64_t count) {
  if (kind == "mods") return fmt::format("已安装 {} 个模组文件（含缺失的必要依赖）。", count);
  return fmt::format("已安装 {} 个{}，可在实例管理中启用。", count, kind == "shaders" ? "光影包" : "材质包");
}

Result<std::string> run_install(platform::AppHandle& app, state::AppState& state, const std::string& instance_id,
                                const std::string& project, const std::string& kind, const std::string& job_id,
                                const runtime::CancelFlag& cancel) {
  state::start_job_step(app, job_id, kResolveStep);
  // Worked out afresh, not passed on from the command: the instance may have changed while the job
  // waited for the lock.
  auto context = content_target_loaders(state, instance_id, kind);
  if (!context) return fail(std::move(context.error()));
  auto client = state::app_http_client(state);
  if (!client) return fail(std::move(client.error()));
  auto found = modrinth_request(*client, "/project/" + percent_encode_query(project));
  if (!found) return fail(std::move(found.error()));
  auto project_type = catalog_content_kind(kind);
  if (!project_type) return fail(std::move(project_type.error()));
  // Guards against a mismatch such as a shader project requested as a mod, whose file would land
  // in the wrong folder.
  if (json_text_copy(*found, "project_type") != std::string(*project_type))
    return fail("这个项目与所选下载类型不符，未安装。");
  auto installed = installed_by_sha1(state, instance_id, kind);
  if (!installed) return fail(std::move(installed.error()));

  auto resolved = resolve_catalog_versions(*client, *context, kind, project, *installed, cancel);
  if (!resolved) return fail(std::move(resolved.error()));
  // The resolver returns an empty list when the project is already installed, which ends the job
  // as a success.
  if (resolved->empty()) return std::string("此模组已经安装。");
  Q_TRY(check_declared_incompatibilities(*resolved, *installed));

  state::start_job_step(app, job_id, kInstallStep);
  // The job identifier keeps the staging files of different jobs apart. The folder is removed only
  // after a successful install; a failed or cancelled job leaves it behind.
  const fs::path staging = state.data_dir / "downloads" / "modrinth" / job_id;
  auto staged = download_all(state, *client, *resolved, instance_id, kind, staging, cancel);
  if (!staged) return fail(std::move(staged.error()));
  auto copied = import_content_files(state, instance_id, kind, staged->paths);
  if (!copied) return fail(std::move(copied.error()));
  // Must follow the import, because identities are attached to files found by scanning the folder.
  Q_TRY(record_identities(state, *resolved, instance_id, kind));
  // The files are in place: a staging folder that will not go away is no failure.
  (void)state::remove_tree_no_follow(staging);
  return success_text(kind, *copied);
}

}  // namespace

void set_after_downloads_hook(std::function<void()> hook) { after_downloads_hook() = std::move(hook); }

void mod_catalog_install_task(platform::AppHandle& app, const std::shared_ptr<state::AppState>& state,
                              const std::string& instance_id, const std::string& project, const std::string& kind,
                              const std::string& job_id, const runtime::CancelFlag& cancel) {
  // Held for the whole job, so other work that takes this lock cannot change the instance between
  // the checks and the copy.
  auto held = state->operation_lock.lock();
  // A placeholder, replaced by the result of run_install or by the text of the exception.
  Result<std::string> outcome = fail("");
  try {
    outcome = run_install(app, *state, instance_id, project, kind, job_id, cancel);
  } catch (const std::exception& e) {
    // Whatever went wrong still ends the job below.
    outcome = fail(e.what());
  }
  // One way out for every outcome: steps closed, the end reported, the flag
  // removed, the lock released.
  state::finish_job_steps(*state, job_id, !outcome.has_value());
  if (outcome) {
    // Both branches report 1 of 1 and finished; only the last argument, empty or the error text,
    // tells success from failure.
    state::emit_job_progress(app, job_id, *outcome, 1, 1, true, std::nullopt);
  } else {
    state::emit_job_progress(app, job_id, kInstallUnfinished, 1, 1, true, outcome.error());
  }
  // Comes after the final report, so the flag exists for as long as the job is shown as running.
  state::remove_cancel_flag(*state, job_id);
  held.release();
}

}  // namespace quendari::content
