/*
 * Installs one Modrinth project into an instance. The instance's loaders and game version select a
 * version of the project, one file of that version is checked by name and hash, downloaded to a
 * folder under the data directory, and then handed to the normal content import. The local checks
 * come before the first request and the file checks before the download, so a refusal there leaves
 * nothing on disk. After the download, the outcome decides whether the downloaded copy stays.
 */
#include "content/modrinth_install.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "content/content_import.hpp"
#include "content/content_support.hpp"
#include "content/modrinth_api.hpp"
#include "content/modrinth_files.hpp"
#include "content/modrinth_projects.hpp"
#include "content/modrinth_query.hpp"
#include "core/json_members.hpp"
#include "core/system_error.hpp"
#include "core/unicode_lower.hpp"
#include "core/unicode_trim.hpp"
#include "core/utf8.hpp"
#include "install/instance_version.hpp"
#include "net/download_fallback.hpp"
#include "state/app_http_client.hpp"
#include "state/state_file.hpp"

namespace quendari::content {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kCancelled = "已取消。";

// The view points into `file`, so it must not outlive that JSON value. A missing or mistyped
// member gives nothing, which the caller treats like a malformed hash.
std::optional<std::string_view> sha1_member(const json& file) {
  if (!file.is_object()) return std::nullopt;
  auto hashes = file.find("hashes");
  if (hashes == file.end() || !hashes->is_object()) return std::nullopt;
  auto sha1 = hashes->find("sha1");
  if (sha1 == hashes->end() || !sha1->is_string()) return std::nullopt;
  return std::string_view(sha1->get_ref<const std::string&>());
}

Result<json> find_project(const net::Client& client, std::string_view query, std::string_view kind,
                          const std::optional<std::string>& project) {
  std::optional<std::string> wanted;
  if (project) {
    std::string_view trimmed = trim_unicode_whitespace(*project);
    if (!trimmed.empty()) {
      auto direct = modrinth_get_url(
          client, fmt::format("{}/project/{}", kModrinthApiRoot, percent_encode_query(trimmed)));
      // Any failure of the direct fetch, not just a 404, leads to the search; the trimmed text is
      // kept so the right hit can be picked from the results.
      if (direct) return direct;
      wanted = std::string(trimmed);
    }
  }
  auto search = modrinth_search_projects(client, query, kind, 10);
  if (!search) return fail(std::move(search.error()));
  // Static so that `hits` has something to point at when the answer has no "hits" member.
  static const json kNoHits = json::array();
  const json* hits = &kNoHits;
  if (search->is_object()) {
    if (auto it = search->find("hits"); it != search->end()) hits = &*it;
  }
  return modrinth_project_by_id(*hits, query, wanted);
}

std::string_view installed_folder(std::string_view kind) {
  if (kind == "mods") return "mods";
  if (kind == "shaders") return "shaderpacks";
  // Reached for "resources", since the caller has already refused kinds other than the three.
  return "resourcepacks";
}

}  // namespace

Result<std::string> modrinth_install_project(state::AppState& state, std::string_view instance_id,
                                             std::string_view kind, std::string_view query,
                                             const runtime::CancelFlag& cancel,
                                             const std::optional<std::string>& project) {
  auto instance = state::instance_by_id(state, instance_id);
  if (!instance) return fail(std::move(instance.error()));
  Q_TRY(normalize_content_kind(kind));
  // Checked before the first request, so a cancelled install does not touch the network.
  if (runtime::is_cancelled(cancel)) return fail(kCancelled);

  std::vector<std::string> loaders;
  if (kind == "shaders") {
    // Shader packs are matched against the shader loaders found in the instance, not against its
    // mod loader.
    auto present = shader_loader_present(state, *instance);
    if (!present) return fail(std::move(present.error()));
    if (present->empty()) return fail("未检测到已启用的 Iris 或 OptiFine，请先安装光影加载组件。");
    loaders = std::move(*present);
  } else {
    loaders = loader_facet(instance->loader, kind);
  }
  auto detected = install::detect_instance_game_version(state, *instance);
  // Falls back to the instance's own version text when no game version can be detected.
  const std::string game_version = detected ? *detected : instance->version;

  auto client = state::app_http_client(state);
  if (!client) return fail(std::move(client.error()));
  auto chosen = find_project(*client, query, kind, project);
  if (!chosen) return fail(std::move(chosen.error()));
  auto project_id = json_text_copy(*chosen, "id");
  // A project fetched directly carries "id", while a search hit carries "project_id"; `chosen` can
  // be either.
  if (!project_id) project_id = json_text_copy(*chosen, "project_id");
  if (!project_id) return fail("缺少项目 ID");
  std::string title = json_text_copy(*chosen, "title").value_or(json_text_copy(*chosen, "slug").value_or(std::string(query)));

  auto version = modrinth_project_versions(*client, *project_id, game_version, loaders, kind);
  if (!version) return fail(std::move(version.error()));
  auto file = pick_primary_file(*version);
  if (!file) return fail(std::move(file.error()));
  auto url = json_text_copy(*file, "url");
  if (!url) return fail("缺少下载地址");
  // The default name fails the extension checks below for mods and resource packs, so only a
  // shader pack can go on with it.
  auto file_name = check_download_file_name(json_text_copy(*file, "filename").value_or("content.bin"));
  if (!file_name) return fail(std::move(file_name.error()));
  // Lowered for comparing extensions only; the file is saved with its case as sent.
  const std::string lowered = unicode_lower(*file_name);
  if (kind == "mods" && !lowered.ends_with(".jar")) return fail("模组文件必须是 JAR。");
  if (kind == "resources" && !lowered.ends_with(".zip") && !lowered.ends_with(".jar")) {
    return fail("资源包需要 ZIP 文件。");
  }
  // Nothing from the network reaches an instance unchecked: without a SHA-1
  // to verify against, the file is not fetched at all.
  auto expected_sha1 = valid_sha1_hex(sha1_member(*file));
  // The accepted digits may be in either case, and they are lowered before being passed on to the
  // download.
  if (!expected_sha1) return fail("Modrinth 文件缺少校验值，未安装。");
  *expected_sha1 = ascii_lower(*expected_sha1);

  const fs::path folder = state.data_dir / "downloads" / "modrinth";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(system_error_text(ec.value()));
  // The identifier may be the caller's own text when Modrinth did not know the
  // project: the name it starts must still be one plain file name.
  const std::string target_name = std::string(utf8_prefix(*project_id, 8)) + "-" + *file_name;
  // Comparing with the whole name catches a separator: "a/b-sodium.jar" is checked as
  // "b-sodium.jar", which differs. The 180-byte limit applies again too, and an eight-character
  // ASCII identifier with its "-" takes 9 of them, leaving 171 for the file name.
  if (check_download_file_name(target_name) != target_name) return fail("下载文件名不安全。");
  const fs::path target = folder / target_name;

  Q_TRY(net::download_with_fallback(*client, *url, target, cancel, expected_sha1));
  // The flag may be set just as the download completes. The finished file is then removed, and
  // nothing is imported.
  if (runtime::is_cancelled(cancel)) {
    fs::remove(target, ec);
    return fail(kCancelled);
  }
  auto imported = import_content_files(state, instance_id, kind, {target.string()});
  // On a failed import the downloaded file stays in the folder.
  if (!imported) return fail(std::move(imported.error()));
  // The error code overload does not throw, and its result is ignored: a leftover download does
  // not undo a successful import.
  fs::remove(target, ec);
  return fmt::format("已从 Modrinth 安装「{}」到 {}（{} 个文件）", title, installed_folder(kind), *imported);
}

}  // namespace quendari::content
