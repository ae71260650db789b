// The stop checks of the tool's preparation: the caller's cancel and a
// host's LAN-world rounds both raise the flag the download watches, and the
// first cause names the failure.
#include "multiplayer/tool_stop.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "multiplayer/tool_install.hpp"

namespace quendari::multiplayer {
namespace {

using namespace std::chrono_literals;

// A passed check as it stands now, with nothing heard yet.
LanCheck stop_test_lan_check(std::uint16_t port) {
  LanCheck check;
  check.reference = snapshot_interfaces().value();
  check.scan = std::make_shared<Guarded<LanWorldScan>>();
  check.port = port;
  return check;
}

// Looks every 5 ms and returns as soon as the flag is up. The last load decides, so a flag raised
// right at the deadline still counts.
bool stop_raised_within(const ToolStop& stop, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!stop.flag()->load() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  return stop.flag()->load();
}

TEST(ToolStop, CancelAndLanRoundsRaiseTheFlag) {
  struct Case {
    const char* name;
    bool cancel;
    bool foreign;
    bool listener_failed;
    std::string reason;  // empty: nothing stops
  };
  const std::vector<Case> cases = {
      {"nothing", false, false, false, ""},
      {"the caller cancels", true, false, false, kToolCancelled},
      {"another world announced", false, true, false, kLanOtherWorld},
      {"a listener stopped", false, false, true, kLanListenerStopped},
      {"cancelled and another world: the cancel was first", true, true, false, kToolCancelled},
  };
  for (const auto& c : cases) {
    auto lan = stop_test_lan_check(25565);
    auto cancel = runtime::make_cancel_flag();
    ToolStop stop(cancel, &lan, 20ms);
    EXPECT_TRUE(stop.check()) << c.name;
    if (c.cancel) {
      cancel->store(true);
      // Waiting here until the stop has seen the cancel fixes the order of causes: in the last
      // case the other world is recorded only afterwards, so the reason must stay kToolCancelled.
      ASSERT_TRUE(stop_raised_within(stop, 5s)) << c.name;
    }
    {
      // The inner block gives the record's lock back before the waits below, so other users of the
      // scan can take it.
      auto record = lan.scan->lock();
      (*record)->foreign = c.foreign;
      (*record)->failed = c.listener_failed;
    }
    if (c.reason.empty()) {
      // That nothing is raised can only be shown by waiting; 100 ms is five times the 20 ms given
      // to the stop.
      std::this_thread::sleep_for(100ms);
      EXPECT_FALSE(stop.flag()->load()) << c.name;
      EXPECT_TRUE(stop.check()) << c.name;
      continue;
    }
    EXPECT_TRUE(stop_raised_within(stop, 5s)) << c.name;
    EXPECT_EQ(stop.reason(), c.reason) << c.name;
    // Once stopped, check() has to fail with the same cause that reason() names.
    auto now = stop.check();
    ASSERT_FALSE(now) << c.name;
    EXPECT_EQ(now.error(), c.reason) << c.name;
  }
}

// With a null LanCheck there are no worlds to watch, and the cancel alone must still raise the
// flag.
TEST(ToolStop, AJoinHasOnlyItsCancel) {
  auto cancel = runtime::make_cancel_flag();
  ToolStop stop(cancel, nullptr, 20ms);
  EXPECT_TRUE(stop.check());
  cancel->store(true);
  EXPECT_TRUE(stop_raised_within(stop, 5s));
  EXPECT_EQ(stop.reason(), kToolCancelled);
}

}  // namespace
}  // namespace quendari::multiplayer
