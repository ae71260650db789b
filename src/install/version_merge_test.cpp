/*
 * Exercises the library key and the merge rules on small records written inline. Most cases merge
 * a child into a base and compare the result, and some go on merging into the same base, so their
 * later steps depend on the earlier ones. No platform is passed, so library rules are judged for
 * the host.
 */
#include "install/version_merge.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quendari::install {
namespace {

using nlohmann::json;

json library(std::string name) { return {{"name", std::move(name)}}; }

TEST(LibraryKey, LeavesTheVersionOut) {
  EXPECT_EQ(library_key(library("org.lwjgl:lwjgl:3.3.1:natives-windows")), "org.lwjgl:lwjgl:natives-windows");
  EXPECT_EQ(library_key(library("net.fabricmc:fabric-loader:0.15.0")), "net.fabricmc:fabric-loader:");
  EXPECT_EQ(library_key(library("a:b:c:d:e")), "a:b:d");
  EXPECT_EQ(library_key(library("alone")), "alone::");
  EXPECT_EQ(library_key(json{{"name", 5}}), "::");
  EXPECT_EQ(library_key(json("text")), "::");
  EXPECT_FALSE(library_key_differs(library("org.ow2.asm:asm:9.5"), library("org.ow2.asm:asm:9.6")));
  // The classifier is part of the key, so a library and its natives of the same version live side
  // by side.
  EXPECT_TRUE(library_key_differs(library("org.lwjgl:lwjgl:3.3.1"), library("org.lwjgl:lwjgl:3.3.1:natives-windows")));
}

TEST(MergeVersion, ReplacedLibraryMovesToTheEnd) {
  json base = {{"libraries", {library("org.ow2.asm:asm:9.5"), library("org.lwjgl:lwjgl:3.3.1"),
                              library("org.lwjgl:lwjgl:3.3.1:natives-windows")}}};
  const json child = {{"libraries", {library("org.ow2.asm:asm:9.6"), library("org.example:first:1"),
                                     library("org.example:first:2")}}};
  ASSERT_TRUE(merge_version_json(base, child, false));
  // The child's asm 9.6 removes 9.5 and is appended after the two lwjgl entries, which keep their
  // order; first:2 then removes first:1 from the same child.
  EXPECT_EQ(base["libraries"], json({library("org.lwjgl:lwjgl:3.3.1"), library("org.lwjgl:lwjgl:3.3.1:natives-windows"),
                                     library("org.ow2.asm:asm:9.6"), library("org.example:first:2")}));
}

TEST(MergeVersion, RefusedLibrariesAreDroppedAtMerge) {
  json base = json::object();
  // The only rule allows osx, and the host's name is "linux", so the first library is refused. The
  // second has no rules and stays.
  const json child = {{"libraries", {{{"name", "mac:only:1"}, {"rules", {{{"action", "allow"}, {"os", {{"name", "osx"}}}}}}},
                                     library("every:where:1")}}};
  ASSERT_TRUE(merge_version_json(base, child, false));
  EXPECT_EQ(base["libraries"], json({library("every:where:1")}));
}

TEST(MergeVersion, ArgumentListsAreJoinedBaseFirst) {
  json base = {{"arguments", {{"game", {"--a"}}, {"jvm", {"-Xa"}}, {"extra", 1}}}};
  ASSERT_TRUE(merge_version_json(base, {{"arguments", {{"game", {"--b"}}, {"other", 2}}}}, false));
  // "extra" survives because the base's object is kept, while the child's "other" is lost: only
  // the jvm and game lists are taken from it.
  EXPECT_EQ(base["arguments"], json({{"game", {"--a", "--b"}}, {"jvm", {"-Xa"}}, {"extra", 1}}));

  const json before = base;
  ASSERT_TRUE(merge_version_json(base, {{"mainClass", "M"}}, false));
  EXPECT_EQ(base["arguments"], before["arguments"]);
  // Text in place of an object adds nothing, and it does not overwrite the lists either.
  ASSERT_TRUE(merge_version_json(base, {{"arguments", "--c"}}, false));
  EXPECT_EQ(base["arguments"], before["arguments"]);
}

TEST(MergeVersion, ReplacesWholeKeepsOnNullAndGuardsPatchKeys) {
  json base = {{"id", "1.20.1"}, {"assets", "5"}, {"minecraftArguments", "--old"}, {"assetIndex", {{"id", "5"}, {"url", "u"}}}};
  ASSERT_TRUE(merge_version_json(base, {{"assets", nullptr}, {"minecraftArguments", "--new"}, {"assetIndex", {{"id", "6"}}},
                                        {"unknownKey", {1, 2}}},
                                 false));
  // The url is gone because assetIndex is replaced whole, not merged member by member. The null
  // leaves assets at "5", and an empty library list appears although neither side had one.
  EXPECT_EQ(base, json({{"id", "1.20.1"}, {"assets", "5"}, {"minecraftArguments", "--new"}, {"assetIndex", {{"id", "6"}}},
                        {"unknownKey", {1, 2}}, {"libraries", json::array()}}));

  // As a patch, none of these four members reaches the base.
  ASSERT_TRUE(merge_version_json(base, {{"id", "game"}, {"jar", "x"}, {"inheritsFrom", "y"}, {"patches", {json::object()}}}, true));
  EXPECT_EQ(base["id"], "1.20.1");
  EXPECT_FALSE(base.contains("jar") || base.contains("inheritsFrom") || base.contains("patches"));
  // The same three members pass once the child is not a patch.
  ASSERT_TRUE(merge_version_json(base, {{"id", "child"}, {"jar", "x"}, {"inheritsFrom", "y"}}, false));
  EXPECT_EQ(base["id"], "child");
  EXPECT_EQ(base["jar"], "x");
}

TEST(MergeVersion, ChildMustBeAnObjectAndBaseStaysUnchanged) {
  json base = {{"libraries", {library("a:b:1")}}};
  const json before = base;
  // An array, a text and null are each refused, and the base, library list included, must be equal
  // to its copy after every attempt.
  for (const json& child : {json::array(), json("text"), json(nullptr)}) {
    EXPECT_EQ(merge_version_json(base, child, false).error(), "版本结构无效");
    EXPECT_EQ(base, before);
  }
}

}  // namespace
}  // namespace quendari::install
