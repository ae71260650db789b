/*
 * Answers one request to the assistant: reads the arguments, checks them, has generate_plan make a
 * plan and returns it as JSON. The order of the checks decides which failure is reported: a bad
 * history comes first, then being offline, then the prompt's length. A cancel flag is registered
 * under the request's id only after these checks pass and is taken away once generate_plan
 * returns, whether it succeeded or not.
 */
#include "assistant/planner/ask_command.hpp"

#include <nlohmann/json.hpp>

#include "assistant/assistant_runtime.hpp"
#include "assistant/planner/plan_commands.hpp"
#include "assistant/planner/plan_generation.hpp"
#include "core/unicode_trim.hpp"
#include "core/utf8.hpp"
#include "net/online_probe.hpp"
#include "state/app_http_client.hpp"
#include "state/command_rejections.hpp"
#include "state/jobs.hpp"
#include "state/record_fields_reading.hpp"
#include "state/strict_json_reader.hpp"

namespace quendari::planner {
namespace {

using assistant::ChatTurn;

constexpr const char* kCommand = "ask_assistant";

// The `history` argument read as the channel reads a list of turns; absent
// or null is none.
Result<std::optional<std::vector<ChatTurn>>> history_argument(const nlohmann::json& args) {
  // An empty list is not the same as none: it gives an engaged optional holding no turns.
  auto it = args.find("history");
  if (it == args.end() || it->is_null()) return std::optional<std::vector<ChatTurn>>();
  const std::string text = it->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto turns = state::read_whole_text(text, [](state::StrictJsonReader& r) {
    std::vector<ChatTurn> out;
    r.begin_list("a sequence");
    while (r.next_element()) out.push_back(assistant::read_chat_turn(r));
    r.end_list();
    return out;
  });
  if (!turns) return fail(state::invalid_args_text("history", kCommand, turns.error()));
  return std::optional<std::vector<ChatTurn>>(std::move(*turns));
}

// Failing to get a client counts as offline.
bool online(state::AppState& state) {
  auto client = state::app_http_client(state);
  return client && net::probe_online(*client, state.timeouts.online_probe);
}

}  // namespace

Result<nlohmann::ordered_json> ask_assistant_command(state::AppContext& ctx, const nlohmann::json& args) {
  if (!ctx.state) return fail(kLauncherNotReady);
  auto& state = *ctx.state;
  auto history = history_argument(args);
  if (!history) return fail(history.error());
  const auto prompt = args.at("prompt").get<std::string>();
  const auto request_id = args.at("requestId").get<std::string>();

  if (!online(state)) return fail(net::OFFLINE_MESSAGE);
  // Only the emptiness test trims; the limit counts the characters of the prompt as given, not
  // bytes, so 4000 CJK characters of three bytes each are accepted.
  if (trim_unicode_whitespace(prompt).empty() || utf8_scalar_count(prompt) > kMaxPromptChars)
    return fail(kPromptLength);
  auto tables = ctx.app.state<assistant::AssistantRuntime>();
  if (!tables) return fail(assistant::kPlansLockFailed);

  auto flag = state::add_cancel_flag(state, request_id);
  if (!flag) return fail(flag.error());
  auto plan = generate_plan(state, *tables, prompt, *flag, *history);
  // A later request under the same id keeps its own entry, and so stays cancellable.
  Q_TRY(state::remove_cancel_flag_if(state, request_id, *flag));
  // Looked at only now, so that a failed or cancelled request has its entry removed as well.
  if (!plan) return fail(plan.error());
  return assistant::plan_to_value(*plan);
}

}  // namespace quendari::planner
