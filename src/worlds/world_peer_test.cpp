// The world page against an independent NBT implementation (the npm package
// prismarine-nbt, run with node): it writes saves our listing must read as it
// reads them, and it must read the level.dat our rule change writes.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/fakes/child_process.hpp"
#include "tests/fakes/files.hpp"
#include "worlds/level_test_support.hpp"
#include "worlds/management_commands.hpp"
#include "worlds/management_test_support.hpp"

namespace quendari::worlds {
namespace {

using namespace testing;
using nlohmann::json;

// Runs the peer script and parses what it prints as JSON. A failed run is recorded with the
// script's error text and gives a null value, because ASSERT cannot be used in a function that
// returns something; callers must therefore compare the result before relying on it.
json run_peer(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"node", (fakes::source_dir() / "tests" / "peers" / "level_peer.js").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto result = quendari::fakes::run_child(argv, quendari::fakes::current_environment());
  EXPECT_EQ(result.exit_code, 0) << result.err;
  return result.exit_code == 0 ? json::parse(result.out) : json();
}

TEST(WorldPeer, SavesWrittenByThePeerAreListedAsItReadsThem) {
  WorldsFixture f;
  const fs::path saves = f.game_dir / "saves";
  fs::create_directories(saves);
  json expected = run_peer({"saves", saves.string()});
  // A null result from a failed run has size 0, so the test stops here and does not go on to sort
  // it.
  ASSERT_EQ(expected.size(), 3u);
  auto listed = f.call(list_worlds_command, json{{"id", "inst"}});
  ASSERT_TRUE(listed.has_value()) << listed.error();
  // Their last plays differ, so the order is fixed.
  std::stable_sort(expected.begin(), expected.end(),
                   [](const json& a, const json& b) { return a["last_played"] > b["last_played"]; });
  // Converting to plain json sorts the keys of the listing, so key order does not matter, while
  // the order of the saves still does: latest played first.
  EXPECT_EQ(json(*listed), expected);
}

TEST(WorldPeer, ThePeerReadsTheRewrittenLevelDat) {
  WorldsFixture f;
  const fs::path level = f.game_dir / "saves" / "World" / "level.dat";
  // The root name is not ASCII and longRule is left out of the changes, so both show whether the
  // rewrite carries over what it was not asked to touch.
  write_level(level, level_document({{"allowCommands", byte_value(1)},
                                     {"GameRules", NbtValue(NbtCompound{{
                                                       {"keepInventory", byte_value(0)},
                                                       {"maxEntityCramming", int_value(24)},
                                                       {"randomTickSpeed", text_value("3")},
                                                       {"longRule", long_value(-7)},
                                                   }})}},
                                    "根"));
  auto saved = f.call(save_world_rules_command,
                      json{{"id", "inst"},
                           {"name", "World"},
                           {"changes", {{"keepInventory", "true"}, {"maxEntityCramming", "-9"}, {"randomTickSpeed", "+4"}}}});
  ASSERT_TRUE(saved.has_value()) << saved.error();
  // Each rule keeps its kind: "true" becomes byte 1 and "-9" the int -9, while the text rule holds
  // "+4" exactly as given. The peer prints the long as a text, hence "-7" in quotes.
  EXPECT_EQ(run_peer({"rules", level.string()}),
            json::parse(R"({"name":"根","rules":{"keepInventory":{"type":"byte","value":1},)"
                        R"("longRule":{"type":"long","value":"-7"},)"
                        R"("maxEntityCramming":{"type":"int","value":-9},"randomTickSpeed":{"type":"string","value":"+4"}}})"));
}

}  // namespace
}  // namespace quendari::worlds
