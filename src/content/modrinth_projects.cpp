/*
 * Searches Modrinth, picks one project from a list of hits and picks one version of a project. The
 * three functions share no state: the first takes a query, the second a JSON array of hits, the
 * third a project identifier. The search and version lookups go through modrinth_get_url and hand
 * its errors on, while the choice of project works on the given JSON alone.
 */
#include "content/modrinth_projects.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "content/modrinth_api.hpp"
#include "content/modrinth_query.hpp"
#include "core/unicode_lower.hpp"
#include "core/unicode_trim.hpp"

namespace quendari::content {

namespace {

using nlohmann::json;

constexpr std::size_t kMaxQueryChars = 120;

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx): "钠" is the three bytes E9 92
// A0, of which only E9 is counted, so it weighs 1 and not 3 against the query limit.
std::size_t count_chars(std::string_view utf8) {
  std::size_t n = 0;
  for (char c : utf8) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

// The member as text when it is one.
std::optional<std::string_view> text_view_of(const json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  // The view points into the JSON string, so it is valid only while the object stays alive and
  // unchanged.
  return std::string_view(it->get_ref<const std::string&>());
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

}  // namespace

Result<json> modrinth_search_projects(const net::Client& client, std::string_view query, std::string_view kind,
                                      std::uint32_t limit) {
  std::string_view trimmed = trim_unicode_whitespace(query);
  if (trimmed.empty() || count_chars(trimmed) > kMaxQueryChars) return fail("搜索词须为 1–120 个字符。");
  auto project_type = normalize_content_kind(kind);
  if (!project_type) return fail(std::move(project_type.error()));
  // A list of lists as JSON text: kind "mods" gives [["project_type:mod"]], which has to be
  // percent-encoded before it goes into the URL.
  std::string facets = json::array({json::array({fmt::format("project_type:{}", *project_type)})}).dump();
  // Limits out of range are clamped, not refused: 0 is sent as 1 and 50 as 20.
  std::uint32_t sent_limit = limit == 0 ? 1 : (limit > 20 ? 20 : limit);
  return modrinth_get_url(client, fmt::format("{}/search?query={}&facets={}&limit={}", kModrinthApiRoot,
                                              percent_encode_query(trimmed), percent_encode_query(facets),
                                              sent_limit));
}

Result<json> modrinth_project_by_id(const json& hits, std::string_view query, const std::optional<std::string>& wanted) {
  const json empty = json::array();
  const json& list = hits.is_array() ? hits : empty;

  // A wanted text of white space only counts as none, so the choice falls through to the query.
  std::string_view wanted_text = wanted ? trim_unicode_whitespace(*wanted) : std::string_view();
  if (!wanted_text.empty()) {
    for (const auto& hit : list) {
      // Slug and identifier must match exactly. Each hit is tested in full before the next, so an
      // earlier title match beats a later slug match.
      if (text_view_of(hit, "slug") == wanted_text || text_view_of(hit, "project_id") == wanted_text) return hit;
      if (auto title = text_view_of(hit, "title"); title && equals_ignoring_ascii_case(*title, wanted_text)) return hit;
    }
    std::string w(wanted_text);
    return json{{"slug", w}, {"project_id", w}, {"title", w}};
  }

  if (list.empty()) return fail(fmt::format("Modrinth 上没有找到与「{}」匹配的内容。", query));
  std::string lowered = unicode_lower(trim_unicode_whitespace(query));
  for (const auto& hit : list) {
    if (auto slug = text_view_of(hit, "slug"); slug && equals_ignoring_ascii_case(*slug, lowered)) return hit;
    if (auto title = text_view_of(hit, "title"); title && unicode_lower(*title) == lowered) return hit;
  }
  return list.front();
}

Result<json> modrinth_project_versions(const net::Client& client, std::string_view project_id,
                                       std::string_view game_version, const std::vector<std::string>& loaders,
                                       std::string_view kind) {
  std::string encoded_id = percent_encode_query(project_id);
  std::string game_versions = percent_encode_query(json::array({std::string(game_version)}).dump());
  auto versions = modrinth_get_url(
      client, fmt::format("{}/project/{}/version?include_changelog=false&game_versions={}&loaders={}",
                          kModrinthApiRoot, encoded_id, game_versions, percent_encode_query(json(loaders).dump())));
  if (!versions) return versions;
  if (!versions->is_array()) return fail("版本列表无效");
  // The second answer replaces the first and passes the same checks, so an error there is returned
  // instead of the earlier empty list.
  if (versions->empty() && kind == "resources") {
    versions = modrinth_get_url(
        client, fmt::format("{}/project/{}/version?game_versions={}", kModrinthApiRoot, encoded_id, game_versions));
    if (!versions) return versions;
    if (!versions->is_array()) return fail("版本列表无效");
  }
  if (versions->empty()) return fail(fmt::format("没有适用于 Minecraft {} 的版本，请换查询词或检查加载器。", game_version));
  for (const auto& version : *versions) {
    if (!version.is_object()) continue;
    auto files = version.find("files");
    if (files == version.end() || !files->is_array()) continue;
    // Two files without a primary flag make the loop move on, so a later version with one file
    // wins; front() below answers when no version qualifies.
    if (files->size() == 1) return version;
    for (const auto& file : *files) {
      if (!file.is_object()) continue;
      auto primary = file.find("primary");
      if (primary != file.end() && primary->is_boolean() && primary->get<bool>()) return version;
    }
  }
  return versions->front();
}

}  // namespace quendari::content
