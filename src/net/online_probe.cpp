#include "net/online_probe.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace quendari::net {

namespace {
// Room for a request that hit its own limit to hand in its answer.
constexpr std::chrono::milliseconds kGrace{150};
}  // namespace

bool probe_online(const Client& client, std::chrono::milliseconds limit) {
  struct Race {
    std::mutex mutex;
    std::condition_variable changed;
    int finished = 0;
    bool online = false;
    runtime::CancelFlag abandon = runtime::make_cancel_flag();
  };
  auto race = std::make_shared<Race>();
  for (auto site : PROBE_SITES) {
    runtime::spawn([race, client, url = std::string(site), limit] {
      RequestOptions options;
      options.cancel = race->abandon;
      options.timeout = limit;
      options.body_limit = 0;
      auto answer = client.fetch(Request::head(url), options);
      const bool good = answer && answer->status >= 200 && answer->status <= 399;
      std::lock_guard lock(race->mutex);
      race->online = race->online || good;
      ++race->finished;
      race->changed.notify_all();
    });
  }
  // The answer is due within the limit even when a request never gets going
  // (every worker busy, a lookup that hangs): past it, whatever is still out counts as no.
  const auto due = std::chrono::steady_clock::now() + limit + kGrace;
  std::unique_lock lock(race->mutex);
  race->changed.wait_until(lock, due,
                           [&] { return race->online || race->finished == static_cast<int>(PROBE_SITES.size()); });
  // The slower request stops at its next look at the flag.
  race->abandon->store(true);
  return race->online;
}

}  // namespace quendari::net
