/*
 * Table tests for the file checks, with one row or assertion per rule. Results are compared whole,
 * so a row that should fail also fixes which of the messages the user gets.
 */
#include "content/modrinth_files.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quendari::content {
namespace {

using nlohmann::json;

TEST(PickPrimaryFile, Table) {
  struct Case {
    const char* version;
    Result<json> expected;
  };
  // The third row shows that neither the string "true" nor false marks a file, so the first
  // element wins; the fourth that a non-object is passed over while a marked file follows it.
  const Case cases[] = {
      {R"({"files":[{"n":"A"},{"n":"B","primary":true}]})", json{{"n", "B"}, {"primary", true}}},
      {R"({"files":[{"n":"A"},{"n":"B"}]})", json{{"n", "A"}}},
      {R"({"files":[{"n":"A","primary":"true"},{"n":"B","primary":false}]})", json{{"n", "A"}, {"primary", "true"}}},
      {R"({"files":[7,{"n":"B","primary":true}]})", json{{"n", "B"}, {"primary", true}}},
      {R"({"files":[]})", fail("版本缺少可下载文件")},
      {R"({"files":{}})", fail("版本缺少文件")},
      {R"({})", fail("版本缺少文件")},
      {R"([])", fail("版本缺少文件")},
  };
  for (const auto& c : cases) EXPECT_EQ(pick_primary_file(json::parse(c.version)), c.expected) << c.version;
}

TEST(CheckDownloadFileName, Table) {
  // With ".jar" this makes exactly 180 bytes, the longest accepted name; the row that puts one
  // more "a" in front reaches 181 and is refused.
  const std::string name180(176, 'a');
  struct Case {
    std::string name;
    Result<std::string> expected;
  };
  // C2 85 is the control character U+0085, while C2 A0 is the no-break space U+00A0, just past the
  // refused range. An empty name is unsafe, but a path with no usable last component is invalid,
  // hence the two messages.
  const Case cases[] = {
      {"a.jar", "a.jar"},
      {"dir/b.jar", "b.jar"},
      {"dir\\c.jar", "c.jar"},
      {"dir/d.jar/", "d.jar"},
      {"x/./e.jar", "e.jar"},
      {"模组.jar", "模组.jar"},
      {name180 + ".jar", name180 + ".jar"},
      {"", fail("下载文件名不安全。")},
      {".hidden.jar", fail("下载文件名不安全。")},
      {"a" + name180 + ".jar", fail("下载文件名不安全。")},
      {"a\x01.jar", fail("下载文件名不安全。")},
      {"a\x7f.jar", fail("下载文件名不安全。")},
      {"a\xc2\x85.jar", fail("下载文件名不安全。")},
      {"a\xc2\xa0.jar", "a\xc2\xa0.jar"},
      {"dir/..", fail("文件名无效")},
      {"/", fail("文件名无效")},
      {".", fail("文件名无效")},
      {"bad\xff.jar", fail("文件名无效")},
  };
  for (const auto& c : cases) EXPECT_EQ(check_download_file_name(c.name), c.expected) << c.name;
}

TEST(ValidSha1Hex, Table) {
  // Mixed case is accepted and returned unchanged; lowering it is left to the caller.
  EXPECT_EQ(valid_sha1_hex("0123456789abcdefABCDEF0123456789abcdef01"),
            "0123456789abcdefABCDEF0123456789abcdef01");
  EXPECT_EQ(valid_sha1_hex(std::nullopt), std::nullopt);
  // 39 digits here and 41 in the next line; the last text has the right length and fails only on
  // its "g".
  EXPECT_EQ(valid_sha1_hex("0123456789abcdef0123456789abcdef0123456"), std::nullopt);
  EXPECT_EQ(valid_sha1_hex("0123456789abcdef0123456789abcdef012345678"), std::nullopt);
  EXPECT_EQ(valid_sha1_hex("g123456789abcdef0123456789abcdef01234567"), std::nullopt);
}

TEST(JsonArrayHasAny, Table) {
  const json loaders = json::parse(R"(["Fabric", 3, "quilt"])");
  const json object = json::parse(R"({"a":"quilt"})");
  EXPECT_TRUE(json_array_has_any(&loaders, {"forge", "quilt"}));
  // The array holds "Fabric" with a capital, and the comparison does not fold case.
  EXPECT_FALSE(json_array_has_any(&loaders, {"fabric"}));
  EXPECT_FALSE(json_array_has_any(&object, {"quilt"}));
  EXPECT_FALSE(json_array_has_any(nullptr, {"quilt"}));
  EXPECT_FALSE(json_array_has_any(&loaders, {}));
}

}  // namespace
}  // namespace quendari::content
