/*
 * Holds the folders' bindings against the command table. One test looks up each bound name and
 * checks its owner, handler and uniqueness; the other dispatches the commands that need the state
 * without giving one and expects the same refusal from each.
 */
#include "app/subsystem_commands.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "tests/fakes/commands/command_call.hpp"

namespace quendari::app {
namespace {

TEST(FolderCommands, EveryBoundNameIsInTheTableAndOwnedByTheFolderThatBindsIt) {
  std::map<std::string_view, std::string_view> bound_by;
  for (const auto& folder : folder_commands()) {
    for (const auto& binding : folder.bindings) {
      const CommandSpec* spec = find_command(binding.name);
      ASSERT_NE(spec, nullptr) << binding.name << " is not in the command table";
      EXPECT_EQ(owner_folder(spec->owner), owner_folder(folder.folder)) << binding.name;
      EXPECT_TRUE(binding.handler) << binding.name;
      // emplace reports false when the name is already in the map, which is how a second binding
      // shows.
      EXPECT_TRUE(bound_by.emplace(binding.name, owner_folder(folder.folder)).second)
          << binding.name << " is bound twice";
    }
  }
  // Pins the total, so adding or dropping a bound command means changing this number as well.
  EXPECT_EQ(bound_by.size(), 135u);
}

// Arguments of the right shape for a command, so that only the state is missing.
nlohmann::json well_formed_args(const CommandSpec& spec) {
  // Starts as an object, so a command without arguments still gets {} rather than null. Lists and
  // objects stay empty; nothing inside them is filled in.
  nlohmann::json args = nlohmann::json::object();
  for (const auto& arg : spec.args) {
    switch (arg.type) {
      case ArgType::text: args[std::string(arg.key)] = "x"; break;
      case ArgType::boolean: args[std::string(arg.key)] = false; break;
      case ArgType::i32:
      case ArgType::u32:
      case ArgType::u64: args[std::string(arg.key)] = 1; break;
      case ArgType::text_list: args[std::string(arg.key)] = nlohmann::json::array(); break;
      case ArgType::object: args[std::string(arg.key)] = nlohmann::json::object(); break;
      case ArgType::list: args[std::string(arg.key)] = nlohmann::json::array(); break;
    }
  }
  return args;
}

TEST(FolderCommands, CommandsNeedingTheStateAreRefusedUntilItIsLoaded) {
  platform::HeadlessApp app;
  int refused = 0;
  for (const auto& folder : folder_commands()) {
    for (const auto& binding : folder.bindings) {
      const CommandSpec* spec = find_command(binding.name);
      ASSERT_NE(spec, nullptr);
      // Commands that can do without the state are passed over, so they are not run here.
      if (!spec->needs_state) continue;
      fakes::Answers answers;
      command_dispatcher().dispatch(state::AppContext{app, nullptr}, spec->name, well_formed_args(*spec),
                                    answers.reply());
      ASSERT_TRUE(answers.wait_for(1)) << spec->name;
      std::lock_guard lock(answers.mutex);
      ASSERT_FALSE(answers.got[0].has_value()) << spec->name;
      EXPECT_EQ(answers.got[0].error(), kStateNotReady) << spec->name;
      ++refused;
    }
  }
  // The exact count also keeps the test from passing with every command skipped.
  EXPECT_EQ(refused, 61);
}

}  // namespace
}  // namespace quendari::app
