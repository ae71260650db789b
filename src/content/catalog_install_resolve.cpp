/*
 * Decides which version records an install needs and whether they may be combined. A stack of
 * wanted projects starts with the requested one; each pass takes one off, skips it if it is
 * installed or already handled, otherwise fetches a record and, for mods, pushes its required
 * dependencies. The incompatibility check is a separate pass for the caller to run on the finished
 * list. Nothing is downloaded or written here.
 */
#include "content/catalog_install.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <unordered_set>

#include "content/modrinth_api.hpp"
#include "content/modrinth_projects.hpp"
#include "content/modrinth_query.hpp"
#include "core/json_members.hpp"

namespace quendari::content {

namespace {

using nlohmann::json;

// A project still to be handled. Without a version any compatible one will do; with one, exactly
// that version is demanded.
struct Wanted {
  std::string project;
  std::optional<std::string> version;
};

// True when the array under `key` shares at least one text with `texts`; a missing or malformed
// array counts as no match.
bool list_has(const json& object, const char* key, const std::vector<std::string>& texts) {
  if (!object.is_object()) return false;
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return false;
  for (const auto& item : *it)
    if (item.is_string() && std::ranges::find(texts, item.get_ref<const std::string&>()) != texts.end()) return true;
  return false;
}

// The empty array is static because a reference is returned; otherwise the result refers into
// `record`.
const json& dependencies_of(const json& record) {
  static const json kNone = json::array();
  if (!record.is_object()) return kNone;
  auto it = record.find("dependencies");
  return it != record.end() && it->is_array() ? *it : kNone;
}

Result<json> version_by_id(const net::Client& client, std::string_view version_id) {
  return modrinth_request(client, "/version/" + percent_encode_query(version_id));
}

// Pushes the required dependencies of a mod version; a dependency named only
// by its version is looked up to learn its project.
Status push_required(const net::Client& client, const json& record, std::vector<Wanted>& stack) {
  for (const auto& dependency : dependencies_of(record)) {
    // Optional, incompatible and other kinds of dependency are not followed.
    if (json_text_copy(dependency, "dependency_type") != "required") continue;
    auto version = json_text_copy(dependency, "version_id");
    if (auto project = json_text_copy(dependency, "project_id")) {
      stack.push_back({std::move(*project), std::move(version)});
    } else if (version) {
      auto found = version_by_id(client, *version);
      if (!found) return fail(std::move(found.error()));
      auto project_of_version = json_text_copy(*found, "project_id");
      if (!project_of_version) return fail("依赖缺少项目ID");
      stack.push_back({std::move(*project_of_version), std::move(version)});
    } else {
      // With neither project nor version there is nothing to look up, and skipping a required
      // dependency would leave the install incomplete.
      return fail("依赖信息不完整，未安装。");
    }
  }
  return ok();
}

}  // namespace

Result<std::vector<json>> resolve_catalog_versions(const net::Client& client, const CatalogContext& context,
                                                   std::string_view kind, const std::string& project,
                                                   const std::vector<LocalMod>& installed,
                                                   const runtime::CancelFlag& cancel) {
  std::vector<Wanted> stack{{project, std::nullopt}};
  std::unordered_set<std::string> visited;
  std::vector<json> resolved;
  while (!stack.empty()) {
    // Tested once per project, so a cancel takes effect between requests, not during one.
    if (runtime::is_cancelled(cancel)) return fail("已取消，已安装的模组会保留。");
    Wanted item = std::move(stack.back());
    stack.pop_back();

    // Comes before the visited test, so installed projects neither count towards the limit nor
    // enter the result. If the requested project itself is installed and enabled, the result is
    // empty.
    auto present = std::ranges::find_if(installed, [&](const LocalMod& m) { return m.project_id == item.project; });
    if (present != installed.end()) {
      if (!present->enabled)
        return fail(fmt::format("必要模组「{}」已安装但被停用。请在实例管理中检查并启用后再试。", present->file));
      // An installed entry whose version is unknown does not satisfy a pinned version and ends in
      // the refusal below.
      if (!item.version || present->version_id == item.version) continue;
      return fail(fmt::format("已安装的「{}」不符合指定依赖版本。请在实例管理中调整；不会自动覆盖。", present->file));
    }

    // Also ends cycles: if A needs B and B needs A, the second A stops here. A repeat without a
    // version accepts the record already chosen; if that record is v1 and the repeat asks for v2,
    // the install is refused.
    if (!visited.insert(item.project).second) {
      if (item.version) {
        for (const auto& record : resolved) {
          if (json_text_copy(record, "project_id") == item.project && json_text_copy(record, "id") != item.version)
            return fail("模组依赖要求了互相冲突的版本，请分开安装并检查兼容性。");
        }
      }
      continue;
    }
    // The count includes the requested project and the one just inserted, so the 41st distinct
    // project is refused.
    if (visited.size() > kMaxResolvedProjects) return fail("依赖超过40项，请拆分安装。");

    json record;
    if (!item.version) {
      auto chosen = modrinth_project_versions(client, item.project, context.game_version, context.loaders, kind);
      if (!chosen) return fail(std::move(chosen.error()));
      record = std::move(*chosen);
    } else {
      // A version fetched by identifier has not been matched against the instance, so its game
      // version and loaders are tested here.
      auto pinned = version_by_id(client, *item.version);
      if (!pinned) return fail(std::move(pinned.error()));
      if (!list_has(*pinned, "game_versions", {context.game_version}) || !list_has(*pinned, "loaders", context.loaders))
        return fail("必要依赖没有适用于当前版本和加载器的文件，未安装。");
      record = std::move(*pinned);
    }
    // Shaders and resource packs are installed alone; their declared dependencies are not
    // followed.
    if (kind == "mods") Q_TRY(push_required(client, record, stack));
    resolved.push_back(std::move(record));
  }
  return resolved;
}

// Reads the declarations of the new records only. A declaration without a version rules out every
// version of that project, one with a version just that one: "B at v2" does not clash with B at
// v1.
Status check_declared_incompatibilities(const std::vector<json>& resolved, const std::vector<LocalMod>& installed) {
  constexpr const char* kConflict = "模组声明了与当前搭配不兼容的依赖，未安装。请先检查实例中的冲突模组。";
  for (const auto& record : resolved) {
    for (const auto& dependency : dependencies_of(record)) {
      if (json_text_copy(dependency, "dependency_type") != "incompatible") continue;
      auto project = json_text_copy(dependency, "project_id");
      if (!project) continue;
      auto version = json_text_copy(dependency, "version_id");
      for (const auto& entry : installed) {
        // Disabled entries are passed over, so they do not block an install.
        if (entry.enabled && entry.project_id == project && (!version || entry.version_id == version))
          return fail(kConflict);
      }
      for (const auto& other : resolved) {
        if (json_text_copy(other, "project_id") == project && (!version || json_text_copy(other, "id") == version))
          return fail(kConflict);
      }
    }
  }
  return ok();
}

}  // namespace quendari::content
