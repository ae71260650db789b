/*
 * Works out how many players and how much server memory a machine can carry, then lets an AI
 * service adjust both within those limits. The command finds the instance, reads the memory and
 * turns it into bounds, which go into the request and later clamp the reply. If the service gives
 * nothing usable, the bounds themselves become the answer. An unknown instance, unreadable memory
 * or unavailable settings are errors, while trouble with the service is not.
 */
#include "multiplayer/room_recommend.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "assistant/ai_chat/chat_completion.hpp"
#include "assistant/ai_client.hpp"
#include "core/utf8.hpp"
#include "multiplayer/multiplayer_state.hpp"
#include "platform/system_facts.hpp"
#include "state/state_file.hpp"

namespace quendari::multiplayer {
namespace {

using nlohmann::json;

constexpr const char* kRecommendSettingsLocked = "设置锁定失败";

// A non-negative JSON integer of the answer, if it is one.
std::optional<std::uint64_t> recommend_count(const json& answer, const char* key) {
  if (!answer.is_object()) return std::nullopt;
  auto it = answer.find(key);
  // A fraction such as 1.5 is not an integer to the JSON library and counts as absent, so the
  // caller falls back to its bound.
  if (it == answer.end() || !it->is_number_integer()) return std::nullopt;
  // Unsigned values are read as they are, since one above the signed 64-bit range would not
  // survive the signed read below.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  const auto value = it->get<std::int64_t>();
  if (value < 0) return std::nullopt;
  return static_cast<std::uint64_t>(value);
}

json recommendation_answer(std::uint64_t players, std::uint64_t memory_mb, std::string reason, const char* source,
                           const RoomBounds& bounds, const platform::MemoryStatus& memory) {
  // This JSON type keeps its keys sorted, and the command's conversion to ordered JSON takes over
  // that order.
  return json{{"available_mb", memory.available_mb},
              {"cores", bounds.cores},
              {"max_players", players},
              {"memory_mb", memory_mb},
              {"pressure", memory.pressure},
              {"reason", std::move(reason)},
              {"source", source},
              {"total_mb", memory.total_mb}};
}

std::string recommend_request_body(const state::Settings& settings, const state::Instance& instance,
                                   const std::string& mode, const json& latency, const RoomBounds& bounds,
                                   const platform::MemoryStatus& memory) {
  const json facts = {{"loader", instance.loader},
                      {"logical_cores", bounds.cores},
                      {"maximum_players", bounds.maximum_players},
                      {"memory", platform::memory_status_to_value(memory)},
                      {"mode", mode},
                      {"relay_https_ms", latency},
                      {"safe_memory_mb", bounds.safe_memory_mb},
                      {"version", instance.version}};
  // The fixed model exists only at the built-in service; elsewhere the
  // user's own model is the one that answers.
  const std::string model =
      assistant::is_builtin_ai_endpoint(settings.provider_url) ? std::string(kRecommendModel) : settings.model;
  const json body = {
      {"model", model},
      {"reasoning_effort", "medium"},
      {"max_completion_tokens", kRecommendMaxTokens},
      {"response_format", {{"type", "json_object"}}},
      {"messages", json::array({{{"role", "system"}, {"content", kRecommendPrompt}},
                                {{"role", "user"}, {"content", ai_chat::compact_json_text(facts)}}})}};
  return ai_chat::compact_json_text(body);
}

// The service's answer as JSON, or nothing whenever it cannot be used.
std::optional<json> ask_room_service(state::AppState& state, const state::Settings& settings, std::string body) {
  ai_chat::ChatCall call;
  call.body = std::move(body);
  call.timeout = state.timeouts.ai_room_recommend;
  auto text = ai_chat::post_chat_completion(state, settings, call);
  if (!text) return std::nullopt;
  // Parsing without exceptions: bad text gives a discarded value, which is turned into "no
  // answer".
  const json answer = json::parse(*text, nullptr, false);
  if (answer.is_discarded()) return std::nullopt;
  auto content = ai_chat::first_choice_content(answer);
  if (!content) return std::nullopt;
  // The message content is itself JSON text inside the outer JSON, hence the second parse. Any
  // valid JSON passes here, even an array; recommendation_from_service deals with the shape.
  json verdict = json::parse(*content, nullptr, false);
  if (verdict.is_discarded()) return std::nullopt;
  return verdict;
}

}  // namespace

RoomBounds room_bounds(const platform::MemoryStatus& memory, unsigned logical_processors) {
  RoomBounds bounds;
  bounds.cores = logical_processors == 0 ? 2 : logical_processors;
  // 1,536 MB are held back. The comparison comes first because the numbers are unsigned: 1,500
  // available must give 0, not a huge value.
  const std::uint64_t spare = memory.available_mb >= 1536 ? memory.available_mb - 1536 : 0;
  // The smallest of the three limits, cut down to a multiple of 256. With 6,000 MB total and 5,000
  // available that is min(3000, 3464, 8192) = 3000, cut to 2816.
  std::uint64_t safe = std::min<std::uint64_t>({memory.total_mb / 2, spare, 8192}) / 256 * 256;
  bounds.safe_memory_mb = std::max<std::uint64_t>(safe, 512);
  // The floor of 512 above keeps this subtraction from wrapping. 2816 MB gives 2304 / 384 = 6
  // players, and the ceiling of 8192 gives 20, so the limit never passes 20.
  const std::uint64_t by_memory = (bounds.safe_memory_mb - 512) / 384;
  bounds.maximum_players = std::max<std::uint64_t>(std::min<std::uint64_t>(2ull * bounds.cores, by_memory), 1);
  return bounds;
}

json local_recommendation(const RoomBounds& bounds, const platform::MemoryStatus& memory) {
  return recommendation_answer(bounds.maximum_players, bounds.safe_memory_mb, kRecommendLocalReason, "local", bounds,
                               memory);
}

json recommendation_from_service(const json& service, const RoomBounds& bounds, const platform::MemoryStatus& memory) {
  const std::uint64_t players_cap = std::min<std::uint64_t>(bounds.maximum_players, 20);
  std::uint64_t players = recommend_count(service, "max_players").value_or(bounds.maximum_players);
  // With a limit of 16, a reply of 0 becomes 1 and a reply of 50 becomes 16.
  players = std::min(std::max<std::uint64_t>(players, 1), players_cap);

  std::uint64_t memory_mb = recommend_count(service, "memory_mb").value_or(bounds.safe_memory_mb);
  // Capped first, then cut to a step of 256: 1000 becomes 768, and 100000 becomes the safe amount.
  // Anything under 512 is raised to 512.
  memory_mb = memory_mb < 512 ? 512 : std::min(memory_mb, bounds.safe_memory_mb) / 256 * 256;

  std::string reason = kRecommendDefaultReason;
  if (service.is_object()) {
    auto it = service.find("reason");
    if (it != service.end() && it->is_string()) reason = it->get<std::string>();
  }
  // Cut by characters, not bytes, so a Chinese reason is not split inside a character.
  reason = std::string(utf8_prefix(reason, kRecommendReasonChars));
  return recommendation_answer(players, memory_mb, std::move(reason), "ai-medium", bounds, memory);
}

Result<nlohmann::ordered_json> multiplayer_recommend_command(state::AppContext& ctx, const json& args) {
  auto& state = *ctx.state;
  auto instance = state::instance_by_id(state, args.value("id", std::string()));
  if (!instance) return fail(instance.error());
  auto mp = ctx.app.state<Multiplayer>();
  // A Multiplayer object can supply its own memory reading; the platform is asked directly when
  // there is none.
  auto memory = mp ? mp->machine_memory() : platform::memory_status();
  if (!memory) return fail(memory.error());
  const RoomBounds bounds = room_bounds(*memory, platform::logical_processors());

  // Settings are copied under the lock and the lock is released at the end of the block, so the
  // network request does not hold up other users of the configuration.
  state::Settings settings;
  {
    auto config = state.config.lock();
    if (!config) return fail(kRecommendSettingsLocked);
    settings = (**config).settings;
  }
  // Passed on unchecked as a fact for the service; it has no part in the bounds.
  const json latency = args.contains("latencyMs") ? args["latencyMs"] : json(nullptr);
  auto body = recommend_request_body(settings, *instance, args.value("mode", std::string()), latency, bounds, *memory);
  auto service = ask_room_service(state, settings, std::move(body));
  if (!service) return nlohmann::ordered_json(local_recommendation(bounds, *memory));
  return nlohmann::ordered_json(recommendation_from_service(*service, bounds, *memory));
}

}  // namespace quendari::multiplayer
