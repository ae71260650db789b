/*
 * Replaces one jar of an instance with the update recorded for it in the update cache. The checks
 * run from cheap to costly under the operation lock: connection, running game and recorded row,
 * then the version fetched again from Modrinth, then the files on disk, and only after these the
 * download and the swap. The cache only names the candidate; the project, game version and loaders
 * are taken from the fresh answer, and the old jar is hashed again. A failure before
 * replace_mod_file returns a message and leaves the mods folder as it was.
 */
#include "content/mod_update_command.hpp"

#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "content/instance_caches.hpp"
#include "content/mod_file_replace.hpp"
#include "content/mod_scan.hpp"
#include "content/modrinth_api.hpp"
#include "content/modrinth_files.hpp"
#include "content/modrinth_query.hpp"
#include "core/json_members.hpp"
#include "core/unicode_lower.hpp"
#include "core/uuid.hpp"
#include "install/instance_version.hpp"
#include "net/download_fallback.hpp"
#include "net/file_digest.hpp"
#include "net/online_probe.hpp"
#include "state/app_http_client.hpp"
#include "state/command_rejections.hpp"
#include "state/file_safety.hpp"
#include "state/state_file.hpp"

namespace quendari::content {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kIncompatible = "这个更新不兼容当前实例，已停止。";

// A missing member or one that is no array counts as not listing the text, so an incomplete answer
// leads to a refusal. The match is exact: "1.20" does not stand for "1.20.1".
bool lists_text(const json* array, const std::string& text) {
  if (!array || !array->is_array()) return false;
  for (const auto& element : *array) {
    if (element.is_string() && element.get_ref<const std::string&>() == text) return true;
  }
  return false;
}

// Whether an enabled mod of the update check, still on disk unchanged, is the
// dependency's project (and exactly its version when it names one).
bool dependency_present(const json& dependency, const Cache& cache, const std::vector<LocalMod>& scanned) {
  // A dependency that names no project can never be found: if it is required the update is
  // refused, if it is incompatible it does not block.
  const std::string* project = json_text_member(dependency, "project_id");
  if (!project) return false;
  const std::string* version = json_text_member(dependency, "version_id");
  for (const auto& row : cache.rows) {
    // The row's project is optional, and an empty one is unequal to any text, so jars unknown to
    // Modrinth are passed over here.
    if (!row.enabled || row.project_id != *project) continue;
    if (version && row.version_id != *version) continue;
    for (const auto& mod : scanned) {
      // The cache may be older than the folder. A row counts only if the fresh scan has the same
      // name with the same stamp, since a jar changed in between may be another version.
      if (mod.file == row.file && mod.stamp == row.stamp) return true;
    }
  }
  return false;
}

// The first dependency that causes trouble decides the message. Entries without a type or with
// another type, such as "optional", are ignored, and a version without a list has no dependencies.
Status check_dependencies(const json& version, const Cache& cache, const std::vector<LocalMod>& scanned) {
  const json* dependencies = json_member(version, "dependencies");
  if (!dependencies || !dependencies->is_array()) return ok();
  for (const auto& dependency : *dependencies) {
    const std::string* type = json_text_member(dependency, "dependency_type");
    if (!type) continue;
    if (*type == "required" && !dependency_present(dependency, cache, scanned)) {
      return fail("更新还需要新增或升级前置模组。请让 AI 根据当前模组清单处理依赖后重试。旧模组保持不变。");
    }
    if (*type == "incompatible" && dependency_present(dependency, cache, scanned)) {
      return fail("更新声明了与已启用模组的冲突，已停止。");
    }
  }
  return ok();
}

}  // namespace

Status update_instance_mod(state::AppState& state, const std::string& instance_id, const std::string& name) {
  // Held until the function returns, download included, so that the checks and the replacement are
  // one operation for everyone who takes this lock.
  auto holder = state.operation_lock.lock();
  auto client = state::app_http_client(state);
  if (!client) return fail(std::move(client.error()));
  if (!net::probe_online(*client, state.timeouts.online_probe)) return fail(net::OFFLINE_MESSAGE);
  {
    // The inner block releases the process list before the network requests. If the list cannot be
    // read the update is refused, because a running game could then not be ruled out.
    auto running = state.processes.lock();
    if (!running) return fail("无法读取运行状态");
    if ((*running)->contains(instance_id)) return fail("请先保存并退出游戏，再更新模组。");
  }
  auto context = install::instance_mod_context(state, instance_id);
  if (!context) return fail(std::move(context.error()));

  Cache cache = load_update_cache(state.data_dir, instance_id);
  const LocalMod* row = nullptr;
  for (const auto& candidate : cache.rows) {
    if (candidate.file == name) {
      row = &candidate;
      break;
    }
  }
  if (!row) return fail("尚未检测到这个模组的更新，请稍后重试。");
  if (!row->update) return fail("这个模组没有可用更新");
  const Update update = *row->update;
  const std::string old_sha1 = row->sha1;

  // The identifier comes from a file: encoded as one path segment it can only
  // name a version (real identifiers are unchanged by the encoding).
  auto version = modrinth_request(*client, "/version/" + percent_encode_query(update.version_id));
  if (!version) return fail(std::move(version.error()));
  // The record may be out of date, and the instance may have changed its game version or loader
  // since, so the fresh answer is compared with the instance as it is now.
  const std::string* project = json_text_member(*version, "project_id");
  if (!project || *project != update.project_id || !lists_text(json_member(*version, "game_versions"), context->game_version) ||
      !json_array_has_any(json_member(*version, "loaders"), context->loaders)) {
    return fail(kIncompatible);
  }

  auto scanned = scan_local_mods(state, instance_id);
  if (!scanned) return fail(std::move(scanned.error()));
  Q_TRY(check_dependencies(*version, cache, *scanned));

  auto file = pick_primary_file(*version);
  if (!file) return fail(std::move(file.error()));
  const std::string* file_name = json_text_member(*file, "filename");
  if (!file_name) return fail("缺少更新文件名");
  auto accepted = check_download_file_name(*file_name);
  if (!accepted) return fail(std::move(accepted.error()));
  // Lower-cased only for this comparison: "Foo.JAR" passes and keeps its spelling on disk.
  if (!unicode_lower(*accepted).ends_with(".jar")) return fail("更新不是 JAR 文件");
  const json* hashes = json_member(*file, "hashes");
  const std::string* sha1_text = hashes ? json_text_member(*hashes, "sha1") : nullptr;
  // The hash is required because both the download and the replacement are given it. A missing
  // hash and a malformed one end here alike, before anything is downloaded.
  auto new_sha1 = valid_sha1_hex(sha1_text ? std::optional<std::string_view>(*sha1_text) : std::nullopt);
  if (!new_sha1) return fail("更新缺少校验值");
  *new_sha1 = ascii_lower(*new_sha1);

  auto instance = state::instance_by_id(state, instance_id);
  if (!instance) return fail(std::move(instance.error()));
  const fs::path game_dir = instance->game_dir;
  auto old_path = state::confine_relative_path(game_dir, "mods/" + name);
  if (!old_path) return fail(std::move(old_path.error()));
  auto old_digest = net::sha1_file_hex(*old_path);
  if (!old_digest) return fail(std::move(old_digest.error()));
  if (*old_digest != old_sha1) return fail("模组文件已变化，请等待下一次检测，避免覆盖你的修改。");

  // The suffix carries the disabled state over: "foo-1.0.jar.disabled" with the new file
  // "foo-1.1.jar" becomes "foo-1.1.jar.disabled".
  const std::string new_name = name.ends_with(".disabled") ? *accepted + ".disabled" : *accepted;
  auto target = state::confine_relative_path(game_dir, "mods/" + new_name);
  if (!target) return fail(std::move(target.error()));
  std::error_code ec;
  // An update may keep the old file name, as that file is the one being replaced. symlink_status
  // does not follow links, so even a link that leads nowhere counts as an existing target.
  if (*target != *old_path && fs::symlink_status(*target, ec).type() != fs::file_type::not_found && !ec) {
    return fail("更新目标已存在，请先检查实例中的重复模组。");
  }

  // Each attempt gets its own folder under the data directory, so an unfinished download never
  // lies in the mods folder or meets one from another attempt.
  const std::string uuid = new_uuid_v4();
  const fs::path download_dir = state.data_dir / "downloads" / "mod-updates" / uuid;
  const fs::path download = download_dir / *accepted;
  const std::string* url = json_text_member(*file, "url");
  if (!url) return fail("缺少下载地址");
  // Nobody else holds this new flag, so the download cannot be cancelled from outside.
  Q_TRY(net::download_with_fallback(*client, *url, download, runtime::make_cancel_flag(), new_sha1));
  Q_TRY(replace_mod_file(game_dir, name, new_name, download, old_sha1, *new_sha1, uuid));
  // Errors of the clean-up are ignored: the mod is already replaced, and a leftover file must not
  // turn that into a failure.
  fs::remove(download, ec);
  fs::remove(download_dir, ec);
  return ok();
}

Result<nlohmann::ordered_json> instance_mod_update_command(state::AppContext& ctx, const nlohmann::json& args) {
  if (!ctx.state) return fail(state::kStateNotReady);
  for (const char* key : {"id", "name"}) {
    auto it = args.find(key);
    if (it == args.end()) return fail(state::missing_key_text("instance_mod_update", key));
    if (!it->is_string()) {
      return fail(state::invalid_args_text(key, "instance_mod_update", state::invalid_type_detail(*it, "a string")));
    }
  }
  // The loop above is what makes these reads valid: operator[] on a const json object requires the
  // key to exist, and get needs a string.
  Q_TRY(update_instance_mod(*ctx.state, args["id"].get<std::string>(), args["name"].get<std::string>()));
  return nlohmann::ordered_json(nullptr);
}

}  // namespace quendari::content
