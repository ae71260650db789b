/*
 * Takes a command from its name to a single answer. The name's row in the command table gives both
 * the argument rules and the position of its handler slot; the handler then runs on the caller's
 * thread or in a spawned task, and its result goes out through a shared OnceReply. Exceptions on
 * the way become kCommandCrashed. Handlers can be replaced while calls are running, because the
 * slots sit behind a shared mutex and each call works on its own copy of the handler.
 */
#include "app/dispatcher.hpp"

#include <atomic>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/command_arguments.hpp"
#include "app/command_table.hpp"
#include "app/subsystem_commands.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/command_rejections.hpp"

namespace quendari::app {
namespace {

// Lets exactly the first answer through; later ones are dropped. A reply
// callback that throws has still answered, and a call whose task vanished
// without answering is answered when the last reference goes.
class OnceReply {
 public:
  explicit OnceReply(Reply reply) : reply_(std::move(reply)) {}
  OnceReply(const OnceReply&) = delete;
  OnceReply& operator=(const OnceReply&) = delete;
  ~OnceReply() { (*this)(fail(kCommandCrashed)); }
  void operator()(Result<nlohmann::ordered_json> answer) {
    // The exchange sets the flag and reads its old value in one step, so of two threads answering
    // together only one sees false and goes on.
    if (answered_.exchange(true)) return;
    try {
      if (reply_) reply_(std::move(answer));
    } catch (...) {
    }
  }

 private:
  Reply reply_;
  std::atomic<bool> answered_{false};
};

Result<nlohmann::ordered_json> run_command(const CommandSpec& spec, const state::CommandHandler& handler,
                                           state::AppContext& ctx, const nlohmann::json& args) {
  try {
    // Arguments are checked before the handler and the state, so a malformed call gets its
    // argument error even from a command that has no handler yet.
    Q_TRY(check_arguments(spec, args));
    if (!handler) return fail(kNotYetAvailable);
    if (spec.needs_state && !ctx.state) return fail(kStateNotReady);
    return handler(ctx, args);
  } catch (...) {
    return fail(kCommandCrashed);
  }
}

}  // namespace

Dispatcher::Dispatcher() : handlers_(command_table().size()) {}

bool Dispatcher::register_handler(std::string_view name, state::CommandHandler handler) {
  const CommandSpec* spec = find_command(name);
  if (!spec) return false;
  std::unique_lock lock(mutex_);
  // The row's distance from the start of the table is its slot: the third row uses handlers_[2].
  handlers_[static_cast<std::size_t>(spec - command_table().data())] = std::move(handler);
  return true;
}

state::CommandHandler Dispatcher::handler_for(std::size_t index) const {
  std::shared_lock lock(mutex_);
  return handlers_[index];
}

void Dispatcher::dispatch(const state::AppContext& ctx, std::string_view name, const nlohmann::json& args,
                          Reply reply) const {
  auto answer = std::make_shared<OnceReply>(std::move(reply));
  try {
    const CommandSpec* spec = find_command(name);
    if (!spec) {
      (*answer)(fail(state::command_not_found_text(name)));
      return;
    }
    auto handler = handler_for(static_cast<std::size_t>(spec - command_table().data()));
    if (spec->runs == Runs::at_once) {
      // Handlers take a mutable context while the caller's is const, hence the copy.
      state::AppContext own = ctx;
      (*answer)(run_command(*spec, handler, own, args));
      return;
    }
    // Tasks run detached to their end; the dispatcher keeps nothing of them.
    runtime::spawn([spec, handler = std::move(handler), ctx = state::AppContext(ctx), args = nlohmann::json(args),
                    answer]() mutable {
      (*answer)(run_command(*spec, handler, ctx, args));
    });
  } catch (...) {
    (*answer)(fail(kCommandCrashed));
  }
}

Dispatcher& command_dispatcher() {
  static Dispatcher* dispatcher = [] {
    auto* d = new Dispatcher();  // lives as long as the detached tasks that use it
    // Registration goes through d itself, since the free register_handler would re-enter this
    // static while it is still being initialized. The result is dropped, so a binding whose name
    // is not in the table is skipped silently.
    for (auto& folder : folder_commands())
      for (auto& binding : folder.bindings) d->register_handler(binding.name, std::move(binding.handler));
    return d;
  }();
  return *dispatcher;
}

bool register_handler(std::string_view name, state::CommandHandler handler) {
  return command_dispatcher().register_handler(name, std::move(handler));
}

void dispatch_command(const state::AppContext& ctx, std::string_view name, const nlohmann::json& args, Reply reply) {
  command_dispatcher().dispatch(ctx, name, args, std::move(reply));
}

}  // namespace quendari::app
