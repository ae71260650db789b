#pragma once
// Blocking work (UPnP requests) awaited from the network thread: it runs on a
// blocking worker and the task waits at most the limit, or until its scope is
// aborted. A late answer is dropped where it arrives.
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "multiplayer/link_scope.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::multiplayer {

template <class T, class Fn>
boost::asio::awaitable<std::optional<T>> await_blocking(std::shared_ptr<NetworkLifeline> lifeline, Fn work,
                                                        std::chrono::milliseconds limit, ScopePtr scope) {
  struct Shared {
    boost::asio::steady_timer timer;
    std::optional<T> answer;
  };
  auto executor = co_await boost::asio::this_coro::executor;
  auto shared = std::make_shared<Shared>(Shared{boost::asio::steady_timer(executor, limit), std::nullopt});
  scope->add([weak = std::weak_ptr<Shared>(shared)] {
    if (auto alive = weak.lock()) alive->timer.cancel();
  });
  // The worker holds only a weak reference: the timer belongs to the network
  // thread and must never be destroyed anywhere else.
  runtime::spawn_blocking([lifeline, weak = std::weak_ptr<Shared>(shared), work = std::move(work)]() mutable {
    std::optional<T> answer;
    try {
      answer.emplace(work());
    } catch (...) {
    }
    lifeline->post([weak, answer = std::move(answer)]() mutable {
      if (auto alive = weak.lock()) {
        alive->answer = std::move(answer);
        alive->timer.cancel();
      }
    });
  });
  if (!scope->aborted()) co_await shared->timer.async_wait(nothrow);
  if (scope->aborted()) co_return std::nullopt;
  co_return std::move(shared->answer);
}

}  // namespace quendari::multiplayer
