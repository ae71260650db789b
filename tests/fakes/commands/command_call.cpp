/*
 * Turns the dispatcher's callback answers into plain return values for tests. Each call form ends
 * in call_and_wait, which dispatches with a callback that stores into an Answers object and then
 * blocks until one has arrived or the wait runs out. The callback may run on another thread, so
 * the stored answers are touched under their mutex.
 */
#include "tests/fakes/commands/command_call.hpp"

#include "app/dispatcher.hpp"
#include "app/subsystem_commands.hpp"

namespace quendari::fakes {
namespace {

Result<nlohmann::ordered_json> call_and_wait(const app::Dispatcher& dispatcher, const state::AppContext& ctx,
                                             std::string_view name, const nlohmann::json& args) {
  auto answers = std::make_shared<Answers>();
  // The callback shares ownership of answers, so one that comes after the wait has given up still
  // finds a live object.
  dispatcher.dispatch(ctx, name, args, [answers](Result<nlohmann::ordered_json> a) { answers->reply()(std::move(a)); });
  if (!answers->wait_for(1)) return fail("<no answer>");
  // A further answer could still be appended and move the vector's contents while the first is
  // copied.
  std::lock_guard lock(answers->mutex);
  return answers->got.front();
}

}  // namespace

CommandFixture::CommandFixture() {
  app->manage(state);
  app::register_subsystem_runtimes(*app);
}

CommandReply Answers::reply() {
  // Captures a bare pointer, so the Answers object must outlive every use of the returned
  // callback.
  return [this](Result<nlohmann::ordered_json> answer) {
    std::lock_guard lock(mutex);
    got.push_back(std::move(answer));
    changed.notify_all();
  };
}

bool Answers::wait_for(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex);
  // The condition is tested before sleeping, so an answer given before this call is not missed.
  return changed.wait_for(lock, limit, [&] { return got.size() >= count; });
}

std::size_t Answers::count() {
  std::lock_guard lock(mutex);
  return got.size();
}

void dispatch_command(const state::AppContext& ctx, std::string_view name, const nlohmann::json& args,
                      CommandReply reply) {
  app::command_dispatcher().dispatch(ctx, name, args, std::move(reply));
}

Result<nlohmann::ordered_json> CommandFixture::call(std::string_view name, const nlohmann::json& args) {
  return call_and_wait(app::command_dispatcher(), ctx(), name, args);
}

Result<nlohmann::ordered_json> CommandFixture::call(const app::Dispatcher& dispatcher, std::string_view name,
                                                    const nlohmann::json& args) {
  return call_and_wait(dispatcher, ctx(), name, args);
}

Result<nlohmann::ordered_json> CommandFixture::call_with(state::CommandHandler handler, std::string_view name,
                                                         const nlohmann::json& args) {
  // A local dispatcher keeps the handler out of the one command_dispatcher() returns.
  app::Dispatcher dispatcher;
  dispatcher.register_handler(name, std::move(handler));
  return call_and_wait(dispatcher, ctx(), name, args);
}

}  // namespace quendari::fakes
