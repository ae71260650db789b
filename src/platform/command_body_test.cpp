#include "platform/command_body.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quendari::platform {
namespace {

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
