/*
 * Tests the one-shot and watch channels from the receiver's side: what a wait returns after a
 * signal, a change, a sender's drop or a passed limit. Short limits cover waits expected to run
 * out, while 5s limits leave room for the helper threads, which act after 20ms. Senders are
 * dropped by moving them into a local whose scope ends.
 */
#include "platform/runtime/channels.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace quendari::runtime {
namespace {

using namespace std::chrono_literals;

TEST(OneShot, ReceiverSeesTheSignalOrTheSendersDrop) {
  auto [sender, receiver] = make_one_shot();
  EXPECT_EQ(receiver.state(), OneShotState::pending);
  EXPECT_EQ(receiver.wait_for(10ms), OneShotState::pending);
  // The sender moves into the lambda, so the signal comes from another thread while this one is
  // already waiting.
  std::thread later([s = std::move(sender)]() mutable {
    std::this_thread::sleep_for(20ms);
    s.send();
  });
  EXPECT_EQ(receiver.wait_for(5s), OneShotState::sent);
  later.join();

  auto [dropped, watcher] = make_one_shot();
  { auto gone = std::move(dropped); }
  EXPECT_EQ(watcher.wait_for(5s), OneShotState::dropped);
  EXPECT_EQ(OneShotReceiver().state(), OneShotState::dropped);
}

TEST(OneShot, ReplacingASenderDropsTheOldOne) {
  auto [first, first_rx] = make_one_shot();
  auto [second, second_rx] = make_one_shot();
  first = std::move(second);
  EXPECT_EQ(first_rx.state(), OneShotState::dropped);
  // first now holds the second channel's sender, so the signal reaches second_rx, while first_rx
  // stays dropped.
  first.send();
  EXPECT_EQ(second_rx.state(), OneShotState::sent);
}

TEST(Watch, ValueChangesAndSenderGone) {
  auto [sender, receiver] = make_watch(false);
  EXPECT_FALSE(receiver.value());
  EXPECT_EQ(receiver.wait_changed(10ms), WatchWait::timed_out);
  sender.set(true);
  auto copy = receiver;  // a copy has seen as much as its original
  EXPECT_EQ(receiver.wait_changed(10ms), WatchWait::changed);
  EXPECT_TRUE(receiver.value());
  // The previous wait marked the change as seen, so the same change is not reported twice.
  EXPECT_EQ(receiver.wait_changed(10ms), WatchWait::timed_out);
  EXPECT_EQ(copy.wait_changed(10ms), WatchWait::changed);

  std::thread later([s = std::move(sender)]() mutable {
    std::this_thread::sleep_for(20ms);
    s.set(false);
  });
  // Going from true back to false is a change too.
  EXPECT_EQ(receiver.wait_changed(5s), WatchWait::changed);
  later.join();  // the sender is dropped with the thread's lambda
  EXPECT_EQ(receiver.wait_changed(5s), WatchWait::closed);
  EXPECT_TRUE(receiver.sender_gone());
  EXPECT_FALSE(receiver.value()) << "the last value stays readable";
}

TEST(Watch, WaitForValue) {
  auto [sender, receiver] = make_watch(false);
  EXPECT_FALSE(receiver.wait_for_value(true, 10ms));
  sender.set(true);
  EXPECT_TRUE(receiver.wait_for_value(true, 10ms));
  auto [gone, closed] = make_watch(false);
  { auto drop = std::move(gone); }
  EXPECT_FALSE(closed.wait_for_value(true, 5s)) << "a sender gone without the value ends the wait";
  EXPECT_TRUE(WatchReceiver().sender_gone());
}

TEST(Watch, SenderKnowsWhenNobodyListens) {
  auto [sender, receiver] = make_watch(false);
  auto more = sender.subscribe();
  EXPECT_FALSE(sender.unobserved());
  { auto gone = std::move(receiver); }
  // The subscribed receiver still counts after the original is gone.
  EXPECT_FALSE(sender.unobserved());
  { auto gone = std::move(more); }
  EXPECT_TRUE(sender.unobserved());
}

}  // namespace
}  // namespace quendari::runtime
