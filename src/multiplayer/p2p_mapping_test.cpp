// The host task's router mapping against a loopback gateway: renewal on the
// test clock, the ending's single deletion, rooms without a mapping, the
// guard's own release and a stop that has to abort a stuck task.
#include <gtest/gtest.h>

#include <thread>

#include "multiplayer/link_stop.hpp"
#include "multiplayer/p2p_host.hpp"
#include "multiplayer/p2p_host_setup.hpp"
#include "platform/runtime/runtime.hpp"
#include "tests/fakes/fake_gateway.hpp"
#include "tests/fakes/manual_clock.hpp"

namespace quendari::multiplayer {
namespace {

using namespace std::chrono_literals;
using quendari::fakes::FakeGateway;
using quendari::fakes::ManualClock;

// 64 hexadecimal digits, the length p2p_key demands; start_host dereferences its result without a
// check.
const std::string kMappedRoomToken = "0f1e2d3c4b5a69780f1e2d3c4b5a69780f1e2d3c4b5a69780f1e2d3c4b5a6978";

// Polls every 5 ms in real time, because the awaited calls come from other threads. The check
// after the deadline gives a last chance to a result that arrived during the final sleep.
template <class Check>
bool settles_true(Check check, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (check()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return check();
}

class P2pMapping : public ::testing::Test {
 protected:
  P2pMapping() {
    // The 200 ms sleeps in the tests span ten of these ticks, enough for a wrong extra call to
    // show itself.
    settings.tick = 20ms;
    settings.renewal = 1s;
    settings.release = 1s;
    settings.clock = clock;
    gateway = *platform::upnp::gateway_from_root_description(router.root_description_url());
  }

  // What a test needs after the start: the handle to stop or drop the room, and the values the
  // router's recorded calls are compared with.
  struct MappedHost {
    std::optional<P2pHandle> handle;
    ActiveFlag active = make_active_flag();
    std::uint16_t listener_port = 0;
    std::uint16_t external_port = 0;
    std::string description;
  };
  MappedHost start_host(bool mapped) {
    MappedHost host;
    // Port 0 lets the system pick a free port, so the real one has to be read back from the
    // listener before it is moved into the inputs.
    auto listener = bind_listener("127.0.0.1", 0);
    host.listener_port = listener->port();
    std::optional<PortMapping> mapping;
    if (mapped) {
      host.description = new_mapping_description();
      auto made = first_port_mapping(gateway, "127.0.0.1", host.listener_port, host.description, 10s, settings.release);
      EXPECT_TRUE(made) << made.error();
      // Read before the guard is moved into the optional on the next line.
      host.external_port = made->external_port;
      mapping.emplace(std::move(*made));
    }
    // The sender goes to the handle and the receiver to the task, so dropping the handle also ends
    // the room.
    auto [stop_sender, stop_receiver] = runtime::make_watch(false);
    // The values are positional and must follow the field order of P2pHostInputs. The expiry lies
    // 28,800 s (8 hours) ahead on the manual clock; the tests advance it by at most 241 s, so
    // expiry never ends one of these rooms.
    P2pHostInputs inputs{std::move(*listener),       *p2p_key(kMappedRoomToken),
                         1,                          clock->unix_seconds() + 28'800,
                         std::make_shared<runtime::FifoSemaphore>(5),
                         std::move(mapping),         runtime::WatchReceiver(),
                         host.active,                std::move(stop_receiver)};
    auto task = start_p2p_host(network, std::move(inputs), settings);
    host.handle.emplace(Invite{}, host.active, std::move(stop_sender), std::move(task));
    return host;
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  P2pSettings settings;
  FakeGateway router;
  platform::upnp::Gateway gateway;
  // Declared last and so destroyed first, while the router and the clock used by its tasks still
  // exist.
  NetworkThread network;
};

TEST_F(P2pMapping, DescriptionIsTwelveDigitsOfAFreshUuid) {
  const auto description = new_mapping_description();
  // "Quendari-" has 9 characters, and 9 + 12 digits make 21; the digit search below therefore
  // starts at index 9.
  ASSERT_EQ(description.size(), 21u);
  EXPECT_TRUE(description.starts_with("Quendari-"));
  EXPECT_EQ(description.find_first_not_of("0123456789abcdef", 9), std::string::npos);
  EXPECT_NE(description, new_mapping_description());
}

TEST_F(P2pMapping, RenewedAfter240SecondsWithTheSameMapping) {
  auto host = start_host(true);
  const auto first = router.calls("AddAnyPortMapping");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].args.at("NewLeaseDuration"), "600");
  // One second short of the renewal age; the further second below reaches exactly 240 s, so the
  // two steps pin the boundary.
  clock->advance(239s);
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(router.calls("AddPortMapping").empty()) << "not due before 240 s";
  clock->advance(1s);
  ASSERT_TRUE(settles_true([&] { return router.calls("AddPortMapping").size() == 1; }));
  auto renewal = router.calls("AddPortMapping")[0].args;
  EXPECT_EQ(renewal["NewExternalPort"], std::to_string(host.external_port));
  EXPECT_EQ(renewal["NewInternalClient"], "127.0.0.1");
  EXPECT_EQ(renewal["NewInternalPort"], std::to_string(host.listener_port));
  EXPECT_EQ(renewal["NewPortMappingDescription"], host.description);
  EXPECT_EQ(renewal["NewLeaseDuration"], "600");
  EXPECT_EQ(renewal["NewProtocol"], "TCP");
  // The manual clock stands still here, so a second renewal could only come from a due time that
  // was not moved on.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(router.calls("AddPortMapping").size(), 1u) << "the next one is due 240 s after this one";
  EXPECT_TRUE(host.active->load());
}

TEST_F(P2pMapping, RefusedRenewalEndsTheTaskWithOneDeletion) {
  auto host = start_host(true);
  // Set only after start_host, since the first mapping must still succeed.
  router.refuse_mappings(true);
  clock->advance(240s);
  ASSERT_TRUE(host.handle->task().wait_finished(5s));
  EXPECT_FALSE(host.active->load());
  // The task has already ended and deleted the mapping; dropping the handle now must not send a
  // second deletion.
  host.handle.reset();
  std::this_thread::sleep_for(200ms);
  auto deletions = router.calls("DeletePortMapping");
  ASSERT_EQ(deletions.size(), 1u);
  EXPECT_EQ(deletions[0].args["NewExternalPort"], std::to_string(host.external_port));
  EXPECT_EQ(deletions[0].args["NewProtocol"], "TCP");
}

TEST_F(P2pMapping, StopDeletesTheMappingOnce) {
  auto host = start_host(true);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(stop_p2p(std::move(*host.handle), 8s));
  // Half the 8 s stop wait: the task has to end on its own rather than run into the limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(router.calls("DeletePortMapping").size(), 1u);
}

TEST_F(P2pMapping, RoomWithoutAMappingSendsNoUpnpCall) {
  auto host = start_host(false);
  // Past the 240 s renewal age, so a renewal attempted without a mapping would be recorded.
  clock->advance(241s);
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(stop_p2p(std::move(*host.handle), 5s));
  EXPECT_TRUE(router.calls().empty());
}

// The first guard dies on the test's own thread at the end of its block, the second inside a
// spawned task; only the second may send a deletion.
TEST_F(P2pMapping, DroppedGuardReleasesOnlyFromInsideTheRuntime) {
  {
    auto outside = first_port_mapping(gateway, "127.0.0.1", 40001, "Quendari-aaaaaaaaaaaa", 10s, 1s);
    ASSERT_TRUE(outside);
  }
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(router.calls("DeletePortMapping").empty()) << "outside the runtime nothing is sent";
  auto inside = std::make_shared<std::optional<PortMapping>>(
      first_port_mapping(gateway, "127.0.0.1", 40002, "Quendari-bbbbbbbbbbbb", 10s, 1s).value());
  const auto external = (*inside)->external_port;
  runtime::spawn([inside] { inside->reset(); });
  ASSERT_TRUE(settles_true([&] { return router.calls("DeletePortMapping").size() == 1; }));
  EXPECT_EQ(router.calls("DeletePortMapping")[0].args["NewExternalPort"], std::to_string(external));
}

// The stalled deletion (3 s) and the release limit (2 s) both outlast the 300 ms stop wait, so the
// stop meets a task still busy deleting. Both are set before start_host, which passes the settings
// to the task.
TEST_F(P2pMapping, StuckTaskIsAbortedAfterTheStopWait) {
  router.stall("DeletePortMapping", 3s);
  settings.release = 2s;
  auto host = start_host(true);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(stop_p2p(std::move(*host.handle), 300ms)) << "still deleting: aborted";
  // Below the 2 s release limit, which shows that the stop did not wait for the deletion to
  // finish.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(router.calls("DeletePortMapping").size(), 1u) << "the guard was already inactive";
}

}  // namespace
}  // namespace quendari::multiplayer
