/*
 * Turns a filter into one Modrinth search request and, when an instance is chosen, drops the hits
 * that have no version for it. The command reads the arguments and probes the network, then
 * search_catalog checks the limits, builds the facets and sends the request. filter_hits then
 * checks the returned page on several threads, which share the client and the CompatibilityCache,
 * so both must bear concurrent use.
 */
#include "content/catalog_search.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "content/catalog_args.hpp"
#include "content/catalog_inventory.hpp"
#include "content/catalog_kinds.hpp"
#include "content/modrinth_api.hpp"
#include "content/modrinth_query.hpp"
#include "state/app_http_client.hpp"
#include "net/online_probe.hpp"
#include "core/unicode_trim.hpp"
#include "state/command_rejections.hpp"

namespace quendari::content {

namespace {

using nlohmann::json;

constexpr const char* kFilterInvalid = "搜索条件无效，请重新选择筛选器。";
constexpr const char* kNotice = "优先使用 Modrinth；CurseForge 暂未启用（缺少发行方 API 密钥）。";
constexpr const char* kShaderNotice = "未检测到已启用的 Iris 或 OptiFine。请先安装适合这个实例的光影加载组件。";
constexpr const char* kModNotice = "这个实例暂不支持模组。请选择 Fabric、Quilt、Forge 或 NeoForge 实例。";
constexpr const char* kMissingProjectId = "Modrinth 项目缺少ID";

// Counts characters, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx). "模" is E6 A8 A1:
// only E6 counts, so 120 of them are 360 bytes but pass a limit of 120.
std::size_t count_scalar_values(std::string_view utf8) {
  return static_cast<std::size_t>(
      std::ranges::count_if(utf8, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// key:"value" with the value as a JSON string literal.
std::string facet(std::string_view key, std::string_view value) {
  return fmt::format("{}:{}", key, json(std::string(value)).dump());
}

json no_loader_answer(std::string_view kind) {
  return {{"hits", json::array()},
          {"total_hits", 0},
          {"source", "modrinth"},
          {"notice", kind == "shaders" ? kShaderNotice : kModNotice},
          {"shader_loaders", json::array()},
          {"installed", json::array()},
          {"compatible", false}};
}

// Runs the checks of one page, at most four at a time in hit order. The
// kept hits stay in Modrinth's order; the failure that finished first wins.
Result<json> filter_hits(state::AppState& state, const net::Client& client, const json& hits, const Filter& filter,
                         const CatalogContext& context, CompatibilityCache& cache) {
  const std::size_t count = hits.size();
  // Elements are char because workers write neighbouring ones without a lock; the packed bits of
  // vector<bool> would make that a data race.
  std::vector<char> fits(count, 0);
  std::optional<std::string> first_failure;
  std::mutex failure_mutex;
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t i = next++; i < count; i = next++) {
      const json& hit = hits[i];
      auto id = hit.is_object() ? hit.find("project_id") : hit.end();
      Result<Compatibility> outcome =
          (hit.is_object() && id != hit.end() && id->is_string())
              ? compatibility_cache(state, client, filter.kind, id->get_ref<const std::string&>(),
                                    context.game_version, context.loaders, cache)
              : Result<Compatibility>(fail(kMissingProjectId));
      if (!outcome) {
        // Only the first failure is kept, and the loop goes on: the remaining hits are still
        // checked and their outcomes can be cached.
        std::lock_guard lock(failure_mutex);
        if (!first_failure) first_failure = outcome.error();
      } else {
        // A success may hold no version; such a hit is dropped without an error.
        fits[i] = outcome->has_value();
      }
    }
  };
  {
    // The jthreads join at the end of this block, so first_failure and fits can be read below
    // without the lock. Two hits start two workers, an empty page none.
    std::vector<std::jthread> workers;
    for (std::size_t w = 0; w < std::min(count, kCatalogChecksInFlight); ++w) workers.emplace_back(worker);
  }
  if (first_failure) return fail(std::move(*first_failure));
  json kept = json::array();
  for (std::size_t i = 0; i < count; ++i)
    if (fits[i]) kept.push_back(hits[i]);
  return kept;
}

}  // namespace

Result<json> search_catalog(state::AppState& state, const Filter& filter, CompatibilityCache& cache) {
  if (count_scalar_values(filter.query) > kCatalogMaxQueryChars) return fail(kFilterInvalid);
  if (std::ranges::find(kCatalogSorts, filter.sort) == kCatalogSorts.end()) return fail(kFilterInvalid);
  if (filter.offset > kCatalogMaxOffset) return fail(kFilterInvalid);
  auto project_type = catalog_content_kind(filter.kind);
  if (!project_type) return fail(std::move(project_type.error()));
  if (!filter.category.empty() && std::ranges::find(kCatalogCategories, filter.category) == kCatalogCategories.end())
    return fail("模组分类无效。");

  // Modrinth requires every inner array to match, while the entries inside one are alternatives: a
  // Quilt instance sends "quilt" and "fabric" in a single group, so either is enough.
  json facets = json::array();
  facets.push_back({facet("project_type", *project_type)});
  if (filter.kind == "mods") facets.push_back({"client_side:required", "client_side:optional"});

  std::optional<CatalogContext> context;
  json installed = json::array();
  if (filter.instance_id && !filter.instance_id->empty()) {
    auto found = content_target_loaders(state, *filter.instance_id, filter.kind);
    if (!found) return fail(std::move(found.error()));
    // Must come before the facets are built, or the loader group would be empty; no request is
    // sent.
    if (found->loaders.empty()) return no_loader_answer(filter.kind);
    facets.push_back({facet("versions", found->game_version)});
    json loaders = json::array();
    for (const auto& loader : found->loaders) loaders.push_back(facet("categories", loader));
    facets.push_back(std::move(loaders));
    auto scanned = scan_content_folder(state, *filter.instance_id, filter.kind);
    if (!scanned) return fail(std::move(scanned.error()));
    // The writer yields text; parsing it into json, whose objects sort their keys, gives the
    // ascending order.
    std::string text;
    write_local_mod_list_json(*scanned, text);
    installed = json::parse(text);
    // Moved last, since the steps above still read found; a set context also switches on the
    // per-hit checks.
    context = std::move(*found);
  }
  if (!filter.category.empty()) facets.push_back({facet("categories", filter.category)});

  // The sort goes in unescaped because it was matched against kCatalogSorts. The length limit
  // above applied to the query before trimming.
  const std::string path =
      fmt::format("/search?query={}&facets={}&index={}&offset={}&limit={}",
                  percent_encode_query(trim_unicode_whitespace(filter.query)), percent_encode_query(facets.dump()),
                  filter.sort, filter.offset, kCatalogPageSize);
  auto client = state::app_http_client(state);
  if (!client) return fail(std::move(client.error()));
  auto answer = modrinth_request(*client, path);
  if (!answer) return fail(std::move(answer.error()));
  // A null answer passes the next check as an empty object.
  if (answer->is_null()) *answer = json::object();
  if (!answer->is_object()) return fail("Modrinth 返回了无效数据。");

  if (context) {
    static const json kNoHits = json::array();
    auto hits = answer->find("hits");
    const json& list = hits != answer->end() && hits->is_array() ? *hits : kNoHits;
    auto kept = filter_hits(state, *client, list, filter, *context, cache);
    if (!kept) return fail(std::move(kept.error()));
    (*answer)["hits"] = std::move(*kept);
  }
  (*answer)["shader_loaders"] = filter.kind == "shaders" && context ? json(context->loaders) : json::array();
  (*answer)["source"] = "modrinth";
  (*answer)["compatible"] = true;
  (*answer)["installed"] = std::move(installed);
  (*answer)["notice"] = kNotice;
  // Fields not set above pass through, so total_hits remains Modrinth's count even when hits were
  // dropped.
  return std::move(*answer);
}

Result<nlohmann::ordered_json> mod_catalog_search_command(state::AppContext& ctx, const json& args) {
  auto state = ready_state(ctx);
  if (!state) return fail(std::move(state.error()));
  auto value = args.is_object() ? args.find("filter") : args.end();
  if (!args.is_object() || value == args.end()) return fail(state::missing_key_text("mod_catalog_search", "filter"));
  // Malformed arguments are reported before the probe, so even when offline; the limits in
  // search_catalog are checked after it.
  auto filter = read_filter(*value, "mod_catalog_search");
  if (!filter) return fail(std::move(filter.error()));
  auto client = state::app_http_client(**state);
  if (!client) return fail(std::move(client.error()));
  if (!net::probe_online(*client, (*state)->timeouts.online_probe)) return fail(net::OFFLINE_MESSAGE);
  auto answer = search_catalog(**state, *filter);
  if (!answer) return fail(std::move(answer.error()));
  return nlohmann::ordered_json(std::move(*answer));
}

}  // namespace quendari::content
