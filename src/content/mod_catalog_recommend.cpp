/*
 * Asks an AI service to pick mods for an instance and returns the picks in the shape of a catalog
 * search answer. Candidates come from catalog searches minus what is installed; the model sees
 * them together with the instance and its mods, and its picks are matched back against those same
 * candidates. The answer's hits are therefore catalog records with a reason added, never objects
 * written by the model. A failure at any step ends the call with its message.
 */
#include "content/mod_catalog_recommend.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "assistant/ai_chat/ai_prompts.hpp"
#include "assistant/ai_chat/chat_completion.hpp"
#include "assistant/ai_chat/memory_document.hpp"
#include "assistant/ai_client.hpp"
#include "content/catalog_args.hpp"
#include "content/catalog_search.hpp"
#include "content/compatibility_cache.hpp"
#include "content/installed_by_sha1.hpp"
#include "content/local_mod_value.hpp"
#include "install/instance_version.hpp"
#include "net/http_status.hpp"
#include "net/online_probe.hpp"
#include "state/app_http_client.hpp"

namespace quendari::content {
namespace {

using nlohmann::json;

constexpr const char* kNeedsModLoader = "请先选择支持模组的实例。";
constexpr const char* kSettingsLocked = "设置锁定失败";
constexpr const char* kNoConnection = "AI 推荐暂时无法连接，请稍后重试。";
constexpr const char* kBodyInvalid = "AI 推荐响应无效";
constexpr unsigned kRecommendMaxTokens = 1800;

// The order matters: a project found by several searches keeps the place of its first hit.
constexpr std::array<const char*, 3> kSearchCategories = {"optimization", "utility", ""};
constexpr std::array<const char*, 6> kCandidateMembers = {"project_id", "title",       "description",
                                                          "categories", "client_side", "server_side"};

// An empty result means the hit has no usable id, either because it is not an object or because
// project_id is missing or not a string.
std::string project_of(const json& hit) {
  if (!hit.is_object()) return {};
  auto id = hit.find("project_id");
  return id != hit.end() && id->is_string() ? id->get<std::string>() : std::string();
}

// The hits of the three searches, in order, without installed or repeated projects.
Result<std::vector<json>> gather_candidates(state::AppState& state, std::string_view instance_id,
                                            const std::vector<LocalMod>& installed) {
  // Starting with the installed projects lets one set drop both those and repeats. Mods without a
  // project id cannot be excluded this way.
  std::unordered_set<std::string> seen;
  for (const auto& mod : installed)
    if (mod.project_id) seen.insert(*mod.project_id);
  std::vector<json> candidates;
  for (const char* category : kSearchCategories) {
    Filter filter;
    filter.instance_id = std::string(instance_id);
    filter.category = category;
    filter.sort = "downloads";
    auto answer = search_catalog(state, filter);
    // A failed search fails the gathering, whereas an answer without a `hits` array merely adds
    // nothing.
    if (!answer) return fail(std::move(answer.error()));
    auto hits = answer->find("hits");
    if (hits == answer->end() || !hits->is_array()) continue;
    for (const auto& hit : *hits) {
      auto id = project_of(hit);
      // insert reports false for an id already present, so the test and the recording are one
      // step. The empty check comes first to keep hits without an id out of the set.
      if (id.empty() || !seen.insert(id).second) continue;
      candidates.push_back(hit);
    }
  }
  return candidates;
}

// Candidates are cut down to the members in kCandidateMembers, which keeps the request smaller;
// the full hits stay with the caller for the final answer.
json input_document(const install::ModContext& context, const std::vector<LocalMod>& installed,
                    const std::vector<json>& candidates) {
  json list = json::array();
  for (const auto& hit : candidates) {
    json entry = json::object();
    for (const char* member : kCandidateMembers) {
      auto it = hit.find(member);
      // A missing member is sent as null, so every candidate has the same shape.
      entry[member] = it != hit.end() ? *it : json(nullptr);
    }
    list.push_back(std::move(entry));
  }
  return {{"instance",
           {{"name", context.instance.name}, {"minecraft", context.game_version}, {"loaders", context.loaders}}},
          {"memory", ai_chat::memory_document()},
          {"installed", local_mod_values(installed, installed.size())},
          {"candidates", std::move(list)}};
}

std::string request_body(const state::Settings& settings, const json& document) {
  // The fixed model exists only at the built-in service; elsewhere the
  // user's own model is the one that answers.
  const std::string model = assistant::is_builtin_ai_endpoint(settings.provider_url)
                                ? std::string(kBuiltinRecommendModel)
                                : settings.model;
  // The document travels as text inside the user message, so it is serialized once on its own and
  // again, escaped, as part of the body.
  json body = {{"model", model},
               {"reasoning_effort", "medium"},
               {"response_format", {{"type", "json_object"}}},
               {"max_completion_tokens", kRecommendMaxTokens},
               {"messages", json::array({{{"role", "system"}, {"content", ai_chat::kModRecommendPrompt}},
                                         {{"role", "user"}, {"content", ai_chat::compact_json_text(document)}}})}};
  return ai_chat::compact_json_text(body);
}

// Setup errors keep their own message and status errors are worded from the HTTP code. An
// oversized or interrupted body counts as an invalid answer, and the rest as no connection.
std::string chat_failure_text(const ai_chat::ChatError& error) {
  switch (error.kind) {
    case ai_chat::ChatFailure::setup: return error.message;
    case ai_chat::ChatFailure::status:
      return net::http_status_message("AI 推荐", static_cast<std::uint16_t>(error.status));
    case ai_chat::ChatFailure::too_large:
    case ai_chat::ChatFailure::interrupted: return kBodyInvalid;
    case ai_chat::ChatFailure::connect:
    case ai_chat::ChatFailure::cancelled: return kNoConnection;
  }
  // Reached only if the kind holds none of the listed values; the function must still return a
  // text.
  return kNoConnection;
}

}  // namespace

// The cheap refusals come first: the instance must exist and have a loader before its mods are
// read, and the searches must succeed before the AI is asked.
Result<json> recommend_mods(state::AppState& state, std::string_view instance_id) {
  auto context = install::instance_mod_context(state, instance_id);
  if (!context) return fail(std::move(context.error()));
  if (context->loaders.empty()) return fail(kNeedsModLoader);
  auto installed = installed_by_sha1(state, instance_id, "mods");
  if (!installed) return fail(std::move(installed.error()));
  auto candidates = gather_candidates(state, instance_id, *installed);
  if (!candidates) return fail(std::move(candidates.error()));

  // Settings are copied inside the inner block so that the config lock is released before the
  // network request, which may take long.
  state::Settings settings;
  {
    auto config = state.config.lock();
    if (!config) return fail(kSettingsLocked);
    settings = (**config).settings;
  }

  // The request uses the copied settings for both the model choice and the call, so a change made
  // meanwhile cannot mix two configurations.
  ai_chat::ChatCall call{request_body(settings, input_document(*context, *installed, *candidates)),
                         kRecommendBodyLimit, state.timeouts.ai_recommend_request, nullptr};
  auto body = ai_chat::post_chat_completion(state, settings, call);
  if (!body) return fail(chat_failure_text(body.error()));
  auto answer = read_recommend_answer(*body);
  if (!answer) return fail(std::move(answer.error()));

  auto client = state::app_http_client(state);
  if (!client) return fail(std::move(client.error()));
  json hits = json::array();
  // Only the first mention of a project counts, so its first reason is the one shown.
  std::unordered_set<std::string> named;
  for (const auto& pick : answer->picks) {
    if (!named.insert(pick.project_id).second) continue;
    auto candidate = std::find_if(candidates->begin(), candidates->end(),
                                  [&](const json& hit) { return project_of(hit) == pick.project_id; });
    // The model may name a project that was not offered to it; such a pick is dropped without
    // failing the call.
    if (candidate == candidates->end()) continue;
    // Each remaining pick is checked against the instance's game version and loaders. A negative
    // result skips the pick, but a check that cannot be made fails the whole call.
    auto fits = compatibility_cache(state, *client, "mods", pick.project_id, context->game_version, context->loaders);
    if (!fits) return fail(std::move(fits.error()));
    if (!*fits) continue;
    // The hit is copied so that the candidate list stays unchanged while the reason is added.
    json hit = *candidate;
    hit["recommendation_reason"] = pick.reason;
    hits.push_back(std::move(hit));
  }

  // The count is taken before `hits` is moved into the answer, after which its size would no
  // longer be the number of picks.
  const auto total = hits.size();
  // With no surviving pick this is still a success, with empty hits, a total of 0 and the model's
  // summary.
  return json{{"hits", std::move(hits)},
              {"summary", answer->summary},
              {"installed", local_mod_values(*installed, installed->size())},
              {"total_hits", total},
              {"source", "modrinth"},
              {"recommendation", true},
              {"compatible", true}};
}

Result<nlohmann::ordered_json> mod_catalog_recommend_command(state::AppContext& ctx, const json& args) {
  auto state = ready_state(ctx);
  if (!state) return fail(std::move(state.error()));
  const auto id = args.at("id").get<std::string>();
  auto client = state::app_http_client(**state);
  // The probe runs before any search, so being offline gives one clear message. A client that
  // cannot be created is reported the same way.
  if (!client || !net::probe_online(*client, (*state)->timeouts.online_probe)) return fail(net::OFFLINE_MESSAGE);
  auto answer = recommend_mods(**state, id);
  if (!answer) return fail(std::move(answer.error()));
  // The conversion takes over the sorted member order of the plain json value, not the order
  // written in recommend_mods.
  return nlohmann::ordered_json(std::move(*answer));
}

}  // namespace quendari::content
