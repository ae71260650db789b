/*
 * Feeds JSON text to parse_command_body and checks the nesting bound, the error texts and the
 * marker left for repeated keys. The marker is read back with repeated_key_marker, which gives
 * none for ordinary values.
 */
#include "platform/command_body.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quendari::platform {
namespace {

// The object counts as one level and each bracket as another: nested(3) gives {"a":[[1]]}. A
// container passed as inner adds one more level.
std::string nested(std::size_t levels, std::string_view inner = "1") {
  std::string text = "{\"a\":";
  for (std::size_t i = 1; i < levels; ++i) text += "[";
  text += inner;
  for (std::size_t i = 1; i < levels; ++i) text += "]";
  return text + "}";
}

TEST(CommandBodyTest, ReadsAnOrdinaryBody) {
  auto body = parse_command_body(R"({"id":"a","list":[1,{"b":null}]})");
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ((*body)["list"][1]["b"], nullptr);
}

TEST(CommandBodyTest, AcceptsTheDepthBoundAndRefusesOneLevelMore) {
  // The outermost container opens at depth 0, so the 512th opens at 511 and passes, while the
  // 513th opens at 512 and is refused.
  auto at_bound = parse_command_body(nested(kMaxCommandBodyDepth));
  ASSERT_TRUE(at_bound) << at_bound.error();
  auto past = parse_command_body(nested(kMaxCommandBodyDepth + 1));
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error(), "request body nests deeper than 512 levels");
}

TEST(CommandBodyTest, RefusesAHundredThousandLevelsWithoutRecursing) {
  auto body = parse_command_body(nested(100000, "{}"));
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error(), "request body nests deeper than 512 levels");
}

TEST(CommandBodyTest, NamesTheFaultOfTextThatIsNotJson) {
  auto body = parse_command_body("{\"a\":");
  ASSERT_FALSE(body);
  EXPECT_TRUE(body.error().starts_with("request body is not valid JSON: ")) << body.error();
}

}  // namespace
}  // namespace quendari::platform

namespace quendari::platform {
namespace {

TEST(CommandBodyRepeatedKeys, InsideAnArgumentTheArgumentIsMarked) {
  struct Case {
    std::string text;
    std::optional<std::string> marked;  // the repeated key the argument "request" names
  };
  // Keys are compared only within one object, so the x in two sibling list items is no repeat. In
  // the third case both k and b repeat, but only the first repeat found is recorded, so the marker
  // names k.
  const std::vector<Case> cases = {
      {R"({"request":{"mode":"a","mode":"b"}})", "mode"},
      {R"({"request":{"list":[{"x":1},{"y":1,"y":2}]}})", "y"},
      {R"({"request":{"a":{"k":1,"k":2},"b":1,"b":2}})", "k"},
      {R"({"request":{"x":1,"y":2},"request":{"x":1}})", std::nullopt},  // top level: the last one holds
      {R"({"request":[{"x":1},{"x":2}]})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto body = parse_command_body(c.text);
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(repeated_key_marker((*body)["request"]), c.marked) << c.text;
  }
  auto other = parse_command_body(R"({"id":"a","request":{"k":1,"k":2}})");
  EXPECT_EQ((*other)["id"], "a") << "other arguments stay as they are";
  // Binary data without a subtype is not a marker, even when its bytes would spell a key.
  EXPECT_FALSE(repeated_key_marker(nlohmann::json::binary({'k'})));
}

TEST(CommandBodyRepeatedKeys, WrappedBodiesNameTheArgumentOneLevelDown) {
  // With a depth of 2, the repeated k sits at depth 3 and the first two path entries, args and
  // request, lead to the value to replace. The earlier cmd was overwritten in the path when args
  // was read.
  auto body = parse_command_body(R"({"cmd":"c","args":{"request":{"k":1,"k":2},"id":"x"}})", 2);
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(repeated_key_marker((*body)["args"]["request"]), "k");
  EXPECT_EQ((*body)["args"]["id"], "x");
}

}  // namespace
}  // namespace quendari::platform
