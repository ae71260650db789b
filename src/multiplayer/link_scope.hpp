#pragma once
// How the transports' tasks live on the network thread. Every task registers
// what closes its sockets and timers in a TaskScope, so aborting a task is
// closing them; a task's children are scopes of its own. Scopes are touched
// only on the network thread.
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include "multiplayer/link_task.hpp"
#include "multiplayer/network_thread.hpp"
#include "platform/runtime/channels.hpp"

namespace quendari::multiplayer {

// Awaiting with this gives the error code in a tuple instead of throwing.
inline constexpr auto nothrow = boost::asio::as_tuple(boost::asio::use_awaitable);

class TaskScope {
 public:
  void add(std::function<void()> closer) {
    if (aborted_) {
      closer();
      return;
    }
    closers_.push_back(std::move(closer));
  }
  std::shared_ptr<TaskScope> child() {
    std::erase_if(children_, [](const auto& weak) { return weak.expired(); });
    auto scope = std::make_shared<TaskScope>();
    scope->aborted_ = aborted_;
    children_.push_back(scope);
    return scope;
  }
  void abort_children() {
    for (auto& weak : std::exchange(children_, {}))
      if (auto scope = weak.lock()) scope->abort();
  }
  void abort() {
    if (aborted_) return;
    aborted_ = true;
    for (auto& closer : std::exchange(closers_, {})) closer();
    abort_children();
  }
  bool aborted() const { return aborted_; }

 private:
  bool aborted_ = false;
  std::vector<std::function<void()>> closers_;
  std::vector<std::weak_ptr<TaskScope>> children_;
};
using ScopePtr = std::shared_ptr<TaskScope>;

// Runs an operation on the network thread and waits for its answer; never
// call it from that thread.
template <class T>
T wait_on(NetworkThread& network, boost::asio::awaitable<T> operation) {
  return boost::asio::co_spawn(network.context(), std::move(operation), boost::asio::use_future).get();
}

// Runs a task on the network thread and hands back its handle: aborting it
// aborts its scope there; its end is reported however it ends.
template <class Start>
LinkTask spawn_task(NetworkThread& network, Start start) {
  auto& context = network.context();
  auto scope = std::make_shared<TaskScope>();
  // The handle keeps no hold on the scope: the task's frame owns it, so it
  // ends on the network thread with the task or with the thread's context,
  // never later on the thread that drops the handle.
  std::weak_ptr<TaskScope> weak = scope;
  auto [sender, receiver] = runtime::make_watch(false);
  auto finished = std::make_shared<runtime::WatchSender>(std::move(sender));
  boost::asio::co_spawn(context, start(std::move(scope)), [finished](std::exception_ptr) { finished->set(true); });
  auto lifeline = network.lifeline();
  return LinkTask(
      [lifeline, weak] {
        lifeline->post([weak] {
          if (auto live = weak.lock()) live->abort();
        });
      },
      std::move(receiver));
}

}  // namespace quendari::multiplayer
