/*
 * Holds compact_json to the library's own dump, since callers rely on both giving the same text.
 * The inputs vary single bytes by position, values by kind, and length up to the branch that
 * reserves room ahead. Member order is checked against a literal instead.
 */
#include "core/compact_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace quendari {
namespace {

template <class Json>
std::string library_compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Every byte value at every place of the word-sized scan and of its tail.
std::vector<std::string> strings_with_each_byte() {
  std::vector<std::string> out;
  // Lengths 1 and 7 never reach the scan's eight-byte loop, 8 fills one word, and 9 and 17 leave
  // one byte for the tail. That makes 42 positions times 256 byte values, 10,752 texts.
  for (int byte = 0; byte < 256; ++byte)
    for (std::size_t length : {1u, 7u, 8u, 9u, 17u})
      for (std::size_t at = 0; at < length; ++at) {
        std::string text(length, 'A');
        text[at] = static_cast<char>(byte);
        out.push_back(std::move(text));
      }
  return out;
}

TEST(CompactJson, EveryByteAnywhereInAStringMatchesTheLibrary) {
  for (const auto& text : strings_with_each_byte()) {
    nlohmann::ordered_json value = {{text, text}, {"list", {text}}};
    // The message is dumped with ASCII escaping, so a failing text prints readably even when its
    // bytes are not valid UTF-8.
    ASSERT_EQ(compact_json(value), library_compact(value)) << nlohmann::json(text).dump(-1, ' ', true,
                                                                                       nlohmann::json::error_handler_t::replace);
  }
}

TEST(CompactJson, ValuesOfEveryKindMatchTheLibrary) {
  const nlohmann::json values[] = {
      nullptr,
      true,
      0,
      -1,
      std::numeric_limits<std::int64_t>::min(),
      std::numeric_limits<std::uint64_t>::max(),
      1.5,
      -0.0,
      1e300,
      std::nan(""),
      "",
      "中文与\"引号\"\\ 和换行\n",
      "bad \xff\xfe utf-8 \xe4\xb8",
      nlohmann::json::object(),
      nlohmann::json::array(),
      nlohmann::json::parse(R"({"b":[1,{"c":null,"a":[]}],"a":{"x\u0001":"y"},"":0.25})"),
      nlohmann::json::binary({1, 2, 3}),
  };
  for (const auto& value : values) {
    EXPECT_EQ(compact_json(value), library_compact(value));
    // The ordered type goes through its own instantiation of the writer template, so it is
    // compared separately.
    const nlohmann::ordered_json ordered = value;
    EXPECT_EQ(compact_json(ordered), library_compact(ordered));
  }
}

TEST(CompactJson, OrderedObjectsKeepTheirInsertionOrder) {
  nlohmann::ordered_json value;
  value["z"] = 1;
  value["a"] = "two";
  // Plain nlohmann::json would sort "a" before "z".
  EXPECT_EQ(compact_json(value), R"({"z":1,"a":"two"})");
}

TEST(CompactJson, LongBase64TextIsWrittenWhole) {
  std::string mesh;
  // With the two '=' the text has 1,048,578 characters, just past the 1 << 20 at which the writer
  // reserves extra room.
  for (int i = 0; i < 1 << 20; ++i) mesh += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[i % 64];
  mesh += "==";
  nlohmann::ordered_json answer = {{"vertices", mesh}, {"faces", 3}};
  EXPECT_EQ(compact_json(answer), library_compact(answer));
}

}  // namespace
}  // namespace quendari
