/*
 * Has a chat model analyse a stored failure record and puts the result back into the table. The
 * command copies the record and the settings under their locks and releases these before the slow
 * network call, so other work can go on meanwhile. A cancel flag registered under the request id
 * covers the time from just before the call until the result is stored. Failures on the way come
 * back as texts for the user.
 */
#include "launch/game_error_ai.hpp"

#include <cctype>

#include <nlohmann/json.hpp>

#include "assistant/ai_chat/ai_prompts.hpp"
#include "assistant/ai_chat/chat_completion.hpp"
#include "assistant/ai_chat/held_secrets.hpp"
#include "launch/game_error_ai_answer.hpp"
#include "launch/game_error_ai_context.hpp"
#include "launch/game_error_commands.hpp"
#include "launch/game_error_json.hpp"
#include "launch/launch_runtime.hpp"
#include "net/http_status.hpp"
#include "net/online_probe.hpp"
#include "state/app_http_client.hpp"

namespace quendari::launch {
namespace {

constexpr const char* kBadRequestId = "分析请求无效";
constexpr const char* kRecordExpired = "错误记录已过期，请重新启动游戏后分析本次日志。";
constexpr const char* kSettingsUnavailable = "设置不可用";
constexpr const char* kJobsUnavailable = "任务状态不可用";
constexpr const char* kAlreadyRunning = "分析请求已经开始";
constexpr const char* kCancelled = "已取消 AI 分析";
constexpr const char* kNoConnection = "AI 分析连接失败，请稍后重试。";
constexpr const char* kTooLarge = "AI 分析响应过大，请重试。";
constexpr const char* kInterrupted = "AI 分析结果传输中断";

// The analysis's cancel flag, registered under the request id for as long as
// this object lives.
class RegisteredFlag {
 public:
  RegisteredFlag(state::AppState& state, std::string id) : state_(state), id_(std::move(id)) {}
  ~RegisteredFlag() {
    // Without a flag enter() failed, perhaps because the id was taken. Erasing then would remove
    // the flag of the analysis already running.
    if (!flag_) return;
    if (auto flags = state_.cancel_flags.lock()) (*flags)->erase(id_);
  }
  RegisteredFlag(const RegisteredFlag&) = delete;
  RegisteredFlag& operator=(const RegisteredFlag&) = delete;

  // Looks up and adds the id under one lock, so two requests with the same id cannot both get in.
  // Must succeed before flag() is of use.
  Status enter() {
    auto flags = state_.cancel_flags.lock();
    if (!flags) return fail(kJobsUnavailable);
    if ((*flags)->contains(id_)) return fail(kAlreadyRunning);
    flag_ = runtime::make_cancel_flag();
    (*flags)->emplace(id_, flag_);
    return ok();
  }
  const runtime::CancelFlag& flag() const { return flag_; }

 private:
  // Held by reference, so the state has to outlive this object.
  state::AppState& state_;
  std::string id_;
  runtime::CancelFlag flag_;
};

std::string chat_failure_text(const ai_chat::ChatError& error) {
  switch (error.kind) {
    case ai_chat::ChatFailure::setup: return error.message;
    case ai_chat::ChatFailure::connect: return kNoConnection;
    case ai_chat::ChatFailure::status:
      return net::http_status_message("AI 分析", static_cast<std::uint16_t>(error.status));
    case ai_chat::ChatFailure::cancelled: return kCancelled;
    case ai_chat::ChatFailure::too_large: return kTooLarge;
    case ai_chat::ChatFailure::interrupted: return kInterrupted;
  }
  // Reached only by a value outside the enum; the switch has no default, which lets the compiler
  // warn about a kind added later.
  return kNoConnection;
}

// The context travels as JSON text inside a message string, so it is serialised once by itself and
// once more with the body.
std::string request_body(const state::Settings& settings, const nlohmann::json& context) {
  nlohmann::json body = {
      {"model", settings.model},
      {"reasoning_effort", "high"},
      {"response_format", {{"type", "json_object"}}},
      {"max_completion_tokens", kAiAnalysisMaxTokens},
      {"messages",
       nlohmann::json::array({{{"role", "system"}, {"content", ai_chat::kFailureAnalysisPrompt}},
                              {{"role", "user"}, {"content", ai_chat::compact_json_text(context)}}})},
  };
  return ai_chat::compact_json_text(body);
}

// Works on copies and changes no table. The first step that fails ends the analysis, so a verdict
// is applied only after the answer was received and read in full.
Result<GameErrorRecord> analyse(state::AppState& state, const state::Settings& settings,
                                const GameErrorRecord& record, const runtime::CancelFlag& cancel) {
  const auto context = failure_analysis_context(state, record, ai_chat::held_secrets(state));
  ai_chat::ChatCall call{request_body(settings, context), kAiAnalysisBodyLimit, std::nullopt, cancel};
  auto body = ai_chat::post_chat_completion(state, settings, call);
  if (!body) return fail(chat_failure_text(body.error()));
  auto verdict = read_ai_verdict(*body);
  if (!verdict) return fail(verdict.error());
  return apply_ai_verdict(record, *verdict);
}

}  // namespace

// Checks the form only: 32 hex digits of either case and 4 hyphens, in groups of 8-4-4-4-12. The
// hyphens therefore stand at 8, 13, 18 and 23.
bool is_uuid_text(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

Result<nlohmann::ordered_json> game_error_ai_command(state::AppContext& ctx, const nlohmann::json& args) {
  const auto token = args.at("token").get<std::string>();
  const auto request_id = args.at("requestId").get<std::string>();
  if (!is_uuid_text(request_id)) return fail(kBadRequestId);

  // Before start-up has loaded the state there are no settings to analyse with.
  if (!ctx.state) return fail(kSettingsUnavailable);
  auto& state = *ctx.state;
  auto shared = state::app_http_client(state);
  // Asked before the record is looked up, so an offline user gets that message even for an expired
  // record.
  if (!shared || !net::probe_online(*shared, state.timeouts.online_probe)) return fail(net::OFFLINE_MESSAGE);

  auto runtime = ctx.app.state<LaunchRuntime>();
  if (!runtime) return fail(kGameErrorsUnavailable);
  GameErrorRecord record;
  {
    auto errors = runtime->game_errors.lock();
    if (!errors) return fail(kGameErrorsUnavailable);
    auto it = (*errors)->find(token);
    if (it == (*errors)->end()) return fail(kRecordExpired);
    // A copy, because the table may drop the record once the lock is released at the end of this
    // block.
    record = it->second;
  }

  state::Settings settings;
  {
    auto config = state.config.lock();
    if (!config) return fail(kSettingsUnavailable);
    settings = (**config).settings;
  }

  // Lives until the command returns, so the id is freed on the error paths too.
  RegisteredFlag flag(state, request_id);
  Q_TRY(flag.enter());
  auto updated = analyse(state, settings, record, flag.flag());
  if (!updated) return fail(updated.error());

  {
    // The lock is taken anew, and if that fails the finished analysis is neither stored nor
    // returned.
    auto errors = runtime->game_errors.lock();
    if (!errors) return fail(kGameErrorsUnavailable);
    // Stored again even when the record was evicted meanwhile: the user is
    // looking at this analysis.
    auto& slot = (**errors)[updated->token];
    // Whether the interface already holds the record is not the AI's to change.
    updated->acknowledged = slot.token.empty() ? updated->acknowledged : slot.acknowledged;
    // An evicted record left a new, empty slot behind, recognised by its empty token; then the
    // copy's acknowledged value stands. Otherwise the slot's value wins, as it may have changed
    // during the analysis.
    slot = *updated;
  }
  return game_error_to_json(*updated);
}

}  // namespace quendari::launch
