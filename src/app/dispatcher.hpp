#pragma once
// The one entry for every command call: finds the name in the command table,
// reads its arguments and runs its handler as a task or at once. Every call
// is answered exactly once, whatever happens.
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <vector>

// Whole header: callers pass Result<ordered_json> by value in Reply.
#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "state/app_context.hpp"
#include "state/command_rejections.hpp"

namespace quendari::app {

// The answer of a command not yet built into this release.
inline constexpr const char* kNotYetAvailable = "此功能尚未在本版本中提供。";
// A handler that failed unexpectedly (an escaped exception).
inline constexpr const char* kCommandCrashed = "命令执行时发生内部错误，请重试。";
using state::kStateNotReady;

using Reply = std::function<void(Result<nlohmann::ordered_json>)>;

class Dispatcher {
 public:
  Dispatcher();

  // Plugs the handler into the command's slot, replacing the one there.
  // False for a name that is not in the command table.
  bool register_handler(std::string_view name, state::CommandHandler handler);

  // Answers through `reply`: at once commands before this returns, task
  // commands later from a pool thread. `ctx` is copied into tasks; `args`
  // is moved there, never copied (a copy recurses once per nesting level).
  void dispatch(const state::AppContext& ctx, std::string_view name, nlohmann::json args, Reply reply) const;

 private:
  state::CommandHandler handler_for(std::size_t index) const;
  mutable std::shared_mutex mutex_;
  std::vector<state::CommandHandler> handlers_;  // parallel to command_table()
};

// The process's dispatcher, with every folder's commands already plugged in.
Dispatcher& command_dispatcher();

// Shorthands for the process's dispatcher.
bool register_handler(std::string_view name, state::CommandHandler handler);
void dispatch_command(const state::AppContext& ctx, std::string_view name, nlohmann::json args, Reply reply);

}  // namespace quendari::app
