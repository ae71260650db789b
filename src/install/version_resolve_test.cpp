/*
 * Runs the resolver against version stores written into a temporary folder, one fresh store per
 * test. The tests write records through the shared helpers, resolve an id and compare the merged
 * json, the jar name or the exact error text. They cover the inheritance chain, the order and
 * limits of patches, the choice of the core jar, and the lookup of record and jar files whose
 * names differ from the folder. Limits are tried on both sides, at the last accepted value and one
 * past it.
 */
#include "install/version_resolve.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "install/version_files.hpp"
#include "install/version_store_test_support.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::install {
namespace {

using nlohmann::json;
using testing::version_dir;
using testing::write_record;
using testing::write_text;

// root is a reference into dir, so dir has to stay declared before it.
class ResolveTest : public ::testing::Test {
 protected:
  fakes::TempDir dir;
  const std::filesystem::path& root = dir.path();

  // level0 <- level1 <- ... <- level<n-1>; answers the id of the newest level.
  std::string write_chain(int levels) {
    // Each level has its own mainClass, so the merged result shows which level won. Only level0
    // has no parent.
    for (int i = 0; i < levels; ++i) {
      json record = {{"mainClass", fmt::format("Main{}", i)}, {"libraries", json::array()}};
      if (i > 0) record["inheritsFrom"] = fmt::format("level{}", i - 1);
      write_record(root, fmt::format("level{}", i), record);
    }
    return fmt::format("level{}", levels - 1);
  }

  // Each patch adds one library named after its marker, which makes the order of application
  // readable from the merged list. The priority is taken as any json value, so that fractions and
  // text can be tried too.
  static json patch(std::optional<json> priority, std::string marker) {
    json p = {{"libraries", {{{"name", "org.example:" + marker + ":1"}}}}};
    if (priority) p["priority"] = *priority;
    return p;
  }

  // Keeps the order of the list, which is what the patch tests compare.
  static std::vector<std::string> library_names(const json& record) {
    std::vector<std::string> names;
    for (const auto& library : record["libraries"]) names.push_back(library["name"]);
    return names;
  }
};

TEST_F(ResolveTest, PlainVersionResolvesToItself) {
  // The id inside the file differs from the folder on purpose: the asked id has to replace it. The
  // merge also adds an empty libraries list that the record lacks.
  write_record(root, "1.20.1", {{"id", "something-else"}, {"mainClass", "net.minecraft.client.main.Main"}});
  auto resolved = resolve_version_json(root, "1.20.1");
  ASSERT_TRUE(resolved) << resolved.error();
  EXPECT_EQ(resolved->json, json({{"id", "1.20.1"}, {"mainClass", "net.minecraft.client.main.Main"}, {"libraries", json::array()}}));
  EXPECT_EQ(resolved->jar, "1.20.1");
}

TEST_F(ResolveTest, ChainDepthLimit) {
  // level8 is read at depth 0 and level0 at depth 8, which is exactly kMaxInheritanceDepth.
  auto nine = resolve_version_json(root, write_chain(9));
  ASSERT_TRUE(nine) << nine.error();
  EXPECT_EQ(nine->json["mainClass"], "Main8");
  EXPECT_EQ(nine->jar, "level0");  // the oldest ancestor holds the core jar

  // One more level puts level0 at depth 9. The call rewrites the nine existing records with the
  // same content and adds level9.
  EXPECT_EQ(resolve_version_json(root, write_chain(10)).error(), "版本继承层数过多。");

  // A record that is its own parent never runs out of ancestors, so the depth limit has to stop
  // it.
  write_record(root, "loop", {{"inheritsFrom", "loop"}, {"mainClass", "M"}});
  EXPECT_EQ(resolve_version_json(root, "loop").error(), "版本继承层数过多。");
}

TEST_F(ResolveTest, MissingParentIsNamedByItsOwnId) {
  // The child exists and only its parent is absent, so the message has to carry the id of the
  // level that failed, not the asked one.
  write_record(root, "fabric-loader-0.15.11-1.20.1", {{"inheritsFrom", "1.20.1"}, {"mainClass", "M"}});
  EXPECT_EQ(resolve_version_json(root, "fabric-loader-0.15.11-1.20.1").error(), "缺少版本 1.20.1 的元数据。请在原启动器补全。");
  EXPECT_EQ(resolve_version_json(root, "absent").error(), "缺少版本 absent 的元数据。请在原启动器补全。");
  EXPECT_EQ(resolve_version_json(root, "a/b").error(), "版本 ID 不合法。");
}

TEST_F(ResolveTest, PatchesApplyByPriorityAndKeepListOrderOnTies) {
  // The missing, fractional and text priorities all count as 0, so they keep their list places
  // among the two real zeros, between -5 and 10.
  json record = {{"mainClass", "M"},
                 {"patches",
                  {patch(10, "ten"), patch(std::nullopt, "missing"), patch(-5, "minus-five"), patch(0, "zero-a"),
                   patch(1.5, "fraction"), patch("3", "text"), patch(0, "zero-b")}}};
  write_record(root, "pack", record);
  auto resolved = resolve_version_json(root, "pack");
  ASSERT_TRUE(resolved) << resolved.error();
  EXPECT_EQ(library_names(resolved->json),
            (std::vector<std::string>{"org.example:minus-five:1", "org.example:missing:1", "org.example:zero-a:1",
                                      "org.example:fraction:1", "org.example:text:1", "org.example:zero-b:1",
                                      "org.example:ten:1"}));
  EXPECT_FALSE(resolved->json.contains("patches"));
}

TEST_F(ResolveTest, PatchCountAndNesting) {
  json patches = json::array();
  // 64 patches equal kMaxVersionPatches and pass; the 65th, added below, tips the count over.
  for (int i = 0; i < 64; ++i) patches.push_back(patch(i, fmt::format("p{}", i)));
  write_record(root, "sixty-four", {{"mainClass", "M"}, {"patches", patches}});
  auto accepted = resolve_version_json(root, "sixty-four");
  ASSERT_TRUE(accepted) << accepted.error();
  EXPECT_EQ(accepted->json["libraries"].size(), 64u);

  patches.push_back(patch(64, "p64"));
  write_record(root, "sixty-five", {{"mainClass", "M"}, {"patches", patches}});
  EXPECT_EQ(resolve_version_json(root, "sixty-five").error(), "版本补丁数量过多。");

  const std::string nested = "这个整合包使用嵌套补丁，请先在原启动器导出完整版本。";
  // The inner patches array is empty, yet its presence alone is enough for a refusal.
  write_record(root, "nested", {{"mainClass", "M"}, {"patches", {{{"patches", json::array()}}}}});
  EXPECT_EQ(resolve_version_json(root, "nested").error(), nested);
  write_record(root, "parented", {{"mainClass", "M"}, {"patches", {{{"inheritsFrom", "1.20.1"}}}}});
  EXPECT_EQ(resolve_version_json(root, "parented").error(), nested);
  // A patch that is plain text is not nested, so it gets past that check and is refused by the
  // merge instead.
  write_record(root, "not-object", {{"mainClass", "M"}, {"patches", {"text"}}});
  EXPECT_EQ(resolve_version_json(root, "not-object").error(), "版本结构无效");
}

TEST_F(ResolveTest, PatchCannotRenameButChildJarDecidesCoreJar) {
  write_record(root, "1.20.1", {{"mainClass", "Vanilla"}});
  // The patch tries to change the id and the jar. Its null inheritsFrom does not make it nested,
  // and the parent's name stays in the merged record.
  write_record(root, "modded", {{"inheritsFrom", "1.20.1"},
                                {"patches", {{{"id", "game"}, {"jar", "evil"}, {"inheritsFrom", json(nullptr)}, {"mainClass", "Patched"}}}}});
  auto patched = resolve_version_json(root, "modded");
  ASSERT_TRUE(patched) << patched.error();
  EXPECT_EQ(patched->json["id"], "modded");
  EXPECT_EQ(patched->json["mainClass"], "Patched");
  EXPECT_EQ(patched->json["inheritsFrom"], "1.20.1");
  EXPECT_FALSE(patched->json.contains("jar"));
  EXPECT_EQ(patched->jar, "1.20.1");

  // A jar named by the record itself wins over the one handed down by the parent.
  write_record(root, "own-jar", {{"inheritsFrom", "1.20.1"}, {"jar", "custom"}, {"mainClass", "M"}});
  EXPECT_EQ(resolve_version_json(root, "own-jar")->jar, "custom");
  write_record(root, "bad-jar", {{"inheritsFrom", "1.20.1"}, {"jar", "../x"}});
  EXPECT_EQ(resolve_version_json(root, "bad-jar").error(), "版本的核心 JAR 标识不合法。");
}

TEST_F(ResolveTest, StrayRecordAndJarFiles) {
  // None of the files is called exported.json. Of the three, only profile.json is taken as a
  // version record: notes.json has neither mainClass nor libraries, and broken.json does not
  // parse.
  write_text(version_dir(root, "exported") / "profile.json", R"({"mainClass":"M","id":"x"})");
  write_text(version_dir(root, "exported") / "notes.json", R"({"author":"someone"})");
  write_text(version_dir(root, "exported") / "broken.json", "{");
  auto resolved = resolve_version_json(root, "exported");
  ASSERT_TRUE(resolved) << resolved.error();
  EXPECT_EQ(resolved->json["id"], "exported");

  // A libraries list alone makes this a second candidate, and the lookup refuses to choose between
  // two.
  write_text(version_dir(root, "exported") / "second.json", R"({"libraries":[]})");
  EXPECT_EQ(resolve_version_json(root, "exported").error(),
            "版本「exported」有多个 json 文件，无法确定核心文件，请在原启动器补全版本信息。");

  write_text(version_dir(root, "jars") / "client.jar", "PK");
  EXPECT_EQ(version_file_path(root, "jars", "jar").value(), std::filesystem::canonical(root) / "versions/jars/client.jar");
  write_text(version_dir(root, "jars") / "client-extra.jar", "PK");
  EXPECT_EQ(version_file_path(root, "jars", "jar").error(),
            "版本「jars」有多个 jar 文件，无法确定核心文件，请在原启动器补全版本信息。");
  // The expected name wins over any number of strays.
  write_text(version_dir(root, "jars") / "jars.jar", "PK");
  EXPECT_EQ(version_file_path(root, "jars", "jar").value(), std::filesystem::canonical(root) / "versions/jars/jars.jar");
}

TEST_F(ResolveTest, RecordSizeLimitIsInclusive) {
  std::string record = R"({"mainClass":"M"})";
  // Trailing spaces are legal in JSON, so the padding changes the size and nothing else.
  record.resize(kMaxVersionRecordBytes, ' ');
  write_text(version_dir(root, "big") / "big.json", record);
  EXPECT_TRUE(resolve_version_json(root, "big")) << "exactly 16 MiB is read";
  record.push_back(' ');
  write_text(version_dir(root, "big") / "big.json", record);
  EXPECT_EQ(resolve_version_json(root, "big").error(), "版本元数据过大。");
}

TEST_F(ResolveTest, DamagedRecordsAreRefusedWithoutCrashing) {
  // Three kinds of damage share one message: brackets nested 100,000 deep, text after a complete
  // object, and an object that is cut off.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  for (const std::string& text : {deep, std::string(R"({"mainClass":"M"} trailing)"), std::string("{")}) {
    write_text(version_dir(root, "damaged") / "damaged.json", text);
    EXPECT_EQ(resolve_version_json(root, "damaged").error(), "版本元数据损坏") << text.substr(0, 30);
  }
  // Valid JSON that is not an object is reported as a wrong structure, not as damage.
  write_text(version_dir(root, "array") / "array.json", "[]");
  EXPECT_EQ(resolve_version_json(root, "array").error(), "版本结构无效");
}

}  // namespace
}  // namespace quendari::install
