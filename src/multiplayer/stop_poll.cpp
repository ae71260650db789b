/*
 * Turns the thread-based stop channel into a callback inside a coroutine, by looking at the
 * channel between short timer waits.
 */
#include "multiplayer/stop_poll.hpp"

#include <memory>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

namespace quendari::multiplayer {

namespace asio = boost::asio;

asio::awaitable<void> poll_stop_signal(runtime::WatchReceiver stop, ScopePtr scope, std::function<bool()> finished,
                                       std::function<void()> on_stop) {
  auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor);
  // Cancelling the timer ends the current wait early, so an abort is noticed before the interval
  // is over.
  scope->add([timer] { timer->cancel(); });
  for (;;) {
    // Tested before the channel, so finished or aborted work gets no on_stop even if a stop is
    // pending.
    if (scope->aborted() || finished()) co_return;
    if (stop.value() || stop.sender_gone()) {
      on_stop();
      co_return;
    }
    timer->expires_after(kStopPoll);
    co_await timer->async_wait(nothrow);
  }
}

}  // namespace quendari::multiplayer
