/*
 * Runs the mode selection over a table of argument lists, each first turned into the array that
 * main would receive.
 */
#include "app/start_mode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quendari::app {
namespace {

// The program name goes in before the pointers are collected, because an insertion can move the
// strings they point into. The closing null pointer is not part of the count.
StartMode mode_of(std::vector<std::string> args) {
  args.insert(args.begin(), "quendari");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return select_start_mode(static_cast<int>(args.size()), argv.data());
}

TEST(StartMode, OnlyTheExactFirstArgumentSelects) {
  struct Case {
    std::vector<std::string> args;
    StartMode mode;
  };
  // The near misses differ from a switch by position, letter case, a trailing space, an attached
  // value or a stray byte.
  const Case cases[] = {
      {{}, StartMode::Normal},
      {{"--configure-provider"}, StartMode::ConfigureProvider},
      {{"--configure-provider", "conn.json", "extra"}, StartMode::ConfigureProvider},
      {{"--launch-offline", "inst-1"}, StartMode::LaunchOffline},
      {{"--launch-offline"}, StartMode::LaunchOffline},
      {{"x", "--configure-provider", "conn.json"}, StartMode::Normal},
      {{"x", "--launch-offline", "inst-1"}, StartMode::Normal},
      {{"--Configure-Provider", "conn.json"}, StartMode::Normal},
      {{"--configure-provider ", "conn.json"}, StartMode::Normal},
      {{"--configure-provider=conn.json"}, StartMode::Normal},
      {{"\xFF--configure-provider"}, StartMode::Normal},
      {{"--launch-offline\xC0"}, StartMode::Normal},
      {{""}, StartMode::Normal},
  };
  for (const auto& c : cases) EXPECT_EQ(mode_of(c.args), c.mode) << (c.args.empty() ? "" : c.args[0]);
}

}  // namespace
}  // namespace quendari::app
