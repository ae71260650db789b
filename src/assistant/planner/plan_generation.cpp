/*
 * Turns a request into a validated, stored plan by way of a conversation with the model.
 * generate_plan copies the configuration, builds the opening messages from the launcher's context
 * and earlier turns, and lets converse answer tool calls until a text reply arrives. That reply is
 * parsed, its actions are bound to instances and validated, and only then is the plan stored and
 * returned. The configuration lock is taken for short stretches and is not held during a chat
 * request.
 */
#include "assistant/planner/plan_generation.hpp"

#include <nlohmann/json.hpp>

#include "assistant/ai_chat/chat_completion.hpp"
#include "assistant/ai_chat/chat_request.hpp"
#include "assistant/planner/assistant_prompt.hpp"
#include "assistant/planner/assistant_tools.hpp"
#include "assistant/planner/history_filter.hpp"
#include "assistant/planner/instance_binding.hpp"
#include "assistant/planner/launcher_context.hpp"
#include "assistant/planner/plan_reply.hpp"
#include "assistant/planner/plan_validation.hpp"
#include "assistant/planner/tool_runner.hpp"
#include "core/clock.hpp"
#include "core/unicode_trim.hpp"
#include "core/utf8.hpp"
#include "core/uuid.hpp"
#include "state/file_safety.hpp"
#include "state/state_file.hpp"

namespace quendari::planner {
namespace {

using assistant::Action;
using assistant::ChatTurn;
using nlohmann::json;

constexpr const char* kTrustedState = "可信的启动器状态：";
constexpr const char* kPlayerRequest = "玩家请求：";

// The caller's turns are used if some survive the filter; none given and none left both fall back
// on the remembered chat. If that cannot be locked, the conversation simply starts without
// history.
std::vector<ChatTurn> earlier_turns(assistant::AssistantRuntime& tables,
                                    const std::optional<std::vector<ChatTurn>>& given) {
  std::vector<ChatTurn> turns;
  if (given) turns = filter_history(*given);
  if (turns.empty()) {
    if (auto history = tables.chat_history.lock()) turns = **history;
  }
  // Drops from the front, so the newest turns survive: two turns over the limit lose the two
  // oldest. The size check keeps the end iterator inside the vector.
  if (turns.size() > assistant::kMaxRememberedTurns)
    turns.erase(turns.begin(), turns.end() - static_cast<std::ptrdiff_t>(assistant::kMaxRememberedTurns));
  return turns;
}

json opening_messages(const json& context, std::string_view request, const std::vector<ChatTurn>& turns) {
  json messages = json::array();
  messages.push_back({{"content", std::string(ASSISTANT_SYSTEM_PROMPT) + std::string(PLATFORM_PROMPT_ADDENDUM)},
                      {"role", "system"}});
  const auto trimmed_request = trim_unicode_whitespace(request);
  for (const auto& turn : turns) {
    // The request itself follows; a turn repeating it would say it twice.
    if (turn.role == "user" && trim_unicode_whitespace(turn.content) == trimmed_request) continue;
    messages.push_back({{"content", turn.content}, {"role", turn.role}});
  }
  messages.push_back({{"content", player_message(context, request)}, {"role", "user"}});
  return messages;
}

// Returns a copy, so the lock is gone before the caller starts its request.
Result<state::Settings> current_settings(state::AppState& state) {
  auto config = state.config.lock();
  if (!config) return fail(state::kConfigLockFailed);
  return (**config).settings;
}

json request_body(const state::Settings& settings, const json& messages) {
  return json{{"max_completion_tokens", 8000},
              {"messages", messages},
              {"model", settings.model},
              {"reasoning_effort", "high"},
              {"response_format", {{"type", "json_object"}}},
              {"tool_choice", "auto"},
              {"tools", json::parse(ASSISTANT_TOOLS)}};
}

// The final reply's text, after at most four rounds of tool calls.
Result<std::string> converse(state::AppState& state, json& messages, const runtime::CancelFlag& cancel) {
  for (int k = 1; k <= kMaxAiRequests; ++k) {
    // Read anew before each request; no lock is held across it.
    auto settings = current_settings(state);
    if (!settings) return fail(settings.error());
    auto reply = ai_chat::request_chat_completion(state, *settings, request_body(*settings, messages), cancel);
    if (!reply) return fail(reply.error());

    auto calls = reply->find("tool_calls");
    if (calls != reply->end() && calls->is_array()) {
      // A tool call in the last permitted reply is refused, since no request would be left to send
      // its results. An oversized batch is refused whole, before any of its tools runs.
      if (k >= kMaxAiRequests || calls->size() > kMaxToolCallsPerReply) return fail(kTooManyReads);
      // Copied before the move below, because calls points into the reply that is moved away.
      const json asked = *calls;
      // The reply that asked goes in ahead of its results, as the chat protocol expects tool
      // messages to follow the assistant message that called for them.
      messages.push_back(std::move(*reply));
      for (const auto& call : asked) messages.push_back(run_assistant_tool(state, call));
      continue;
    }
    auto content = reply->find("content");
    if (content == reply->end() || !content->is_string()) return fail(kNoPlan);
    return content->get<std::string>();
  }
  return fail(kTooManyReads);
}

// Works on the live configuration and not on generate_plan's earlier copy, as the instances may
// have changed during the conversation. The actions are updated in place under the lock.
Status bind_instances(state::AppState& state, std::string_view request, std::vector<Action>& actions) {
  auto config = state.config.lock();
  if (!config) return fail(kInstancesUnreadable);
  resolve_plan_instances(request, (**config).instances, actions);
  return ok();
}

}  // namespace

// The request comes last and unaltered, so everything after its label is the request word for
// word, even when it spans several lines.
std::string player_message(const json& context, std::string_view request) {
  return std::string(kTrustedState) + ai_chat::compact_json_text(context) + "\n\n" + kPlayerRequest +
         std::string(request);
}

Result<assistant::AssistantPlan> generate_plan(state::AppState& state, assistant::AssistantRuntime& tables,
                                               std::string_view request, const runtime::CancelFlag& cancel,
                                               const std::optional<std::vector<ChatTurn>>& turns) {
  // Copied inside a block so that the lock ends there; the conversation that follows can be long,
  // and converse takes the same lock for each round.
  state::Database database;
  {
    auto config = state.config.lock();
    if (!config) return fail(state::kConfigLockFailed);
    database = **config;
  }
  const json context = launcher_context_of(state, database);
  json messages = opening_messages(context, request, earlier_turns(tables, turns));

  auto content = converse(state, messages, cancel);
  if (!content) return fail(content.error());
  auto object = extract_plan_object(*content);
  if (!object) return fail(object.error());
  auto actions = read_reply_actions(*object);
  if (!actions) return fail(actions.error());
  // Binding comes before validation, so that the checks see the actions with their instances
  // resolved. An error in either ends the call with nothing stored.
  Q_TRY(bind_instances(state, request, *actions));
  Q_TRY(validate_plan(state, *actions));
  auto message = object->value.find("message");
  if (message == object->value.end() || !message->is_string()) return fail(kNoPlanMessage);

  assistant::AssistantPlan plan;
  plan.id = new_uuid_v4();
  plan.message = std::string(utf8_prefix(message->get_ref<const std::string&>(), kMaxPlanMessageChars));
  plan.actions = std::move(*actions);
  plan.created_at = unix_secs_from(state.clock->now());
  plan.workspace = state::display_path(state.data_dir);
  plan.needs_instance = plan_needs_instance(plan.actions);
  // Needs both the player's setting and harmless actions. The setting is the one copied at the
  // start, so switching it during the conversation does not affect this plan.
  plan.auto_execute = database.settings.auto_safe_ai && plan_is_auto_executable(plan.actions);
  // The text as it was sent, at the start of a chain. For a follow-up this is the wrapped request,
  // and the caller corrects both fields afterwards.
  plan.request = std::string(request);
  plan.continuation = 0;
  // Stored before it is returned, so the caller gets an id that can be looked up for execution; if
  // storing fails, the caller gets the error and no plan.
  Q_TRY(assistant::store_plan(tables, *state.clock, plan, request, plan.message));
  return plan;
}

}  // namespace quendari::planner
