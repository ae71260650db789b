/*
 * Pins the JSON form of LocalMod from both sides: the exact bytes the writers produce, what the
 * reader accepts, and what it refuses with which message. The writer and round-trip tests share
 * full_record(), while the refusal table assembles broken texts around one common fragment.
 */
#include "content/local_mod.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace quendari::content {
namespace {

// Mixes the cases the form has to carry: quotes that need escaping, a list of two, a present and
// an absent optional, and a nested update.
LocalMod full_record() {
  LocalMod m;
  m.file = "Foo \"x\".jar.disabled";
  m.ids = {"foo", "bar"};
  m.names = {"Foo"};
  m.enabled = false;
  m.version = "1.0";
  m.project_id = "P1";
  m.version_id = std::nullopt;
  m.sha1 = "0123456789abcdef0123456789abcdef01234567";
  m.stamp = "10:None";
  m.update = Update{"V2", "P1", "Foo 1.1"};
  m.icon_url = std::nullopt;
  return m;
}

TEST(LocalModJson, WriterIsByteExact) {
  // The leading "x" must survive, which shows that the writer appends and does not clear the
  // string.
  std::string out = "x";
  write_local_mod_json(full_record(), out);
  EXPECT_EQ(out,
            "x{\"file\":\"Foo \\\"x\\\".jar.disabled\",\"ids\":[\"foo\",\"bar\"],\"names\":[\"Foo\"],"
            "\"enabled\":false,\"version\":\"1.0\",\"project_id\":\"P1\",\"version_id\":null,"
            "\"sha1\":\"0123456789abcdef0123456789abcdef01234567\",\"stamp\":\"10:None\","
            "\"update\":{\"version_id\":\"V2\",\"project_id\":\"P1\",\"name\":\"Foo 1.1\"},\"icon_url\":null}");

  // A record with only its file set shows the defaults: enabled is true, texts are empty and
  // absent values are null.
  LocalMod empty;
  empty.file = "a.jar";
  std::string list;
  write_local_mod_list_json({empty, empty}, list);
  const std::string one =
      "{\"file\":\"a.jar\",\"ids\":[],\"names\":[],\"enabled\":true,\"version\":\"\",\"project_id\":null,"
      "\"version_id\":null,\"sha1\":\"\",\"stamp\":\"\",\"update\":null,\"icon_url\":null}";
  EXPECT_EQ(list, "[" + one + "," + one + "]");
}

TEST(LocalModJson, ReaderRoundTripsAndAcceptsAnyOrder) {
  std::string text;
  write_local_mod_list_json({full_record()}, text);
  auto read = read_local_mod_list(text);
  ASSERT_TRUE(read.has_value()) << read.error();
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ(read->front(), full_record());

  // The keys run backwards, an unknown nested "extra" sits among them and white space surrounds
  // the record; the keys left out must keep their defaults.
  auto reordered = read_local_mod_list(
      R"( [ {"version":"2","enabled":true,"extra":{"a":[1,2]},"names":[],"ids":["x"],"file":"b.jar"} ] )");
  ASSERT_TRUE(reordered.has_value()) << reordered.error();
  const LocalMod& m = reordered->front();
  EXPECT_EQ(m.file, "b.jar");
  EXPECT_EQ(m.ids, std::vector<std::string>{"x"});
  EXPECT_FALSE(m.project_id.has_value());
  EXPECT_FALSE(m.update.has_value());
  EXPECT_EQ(m.sha1, "");
  EXPECT_EQ(m.stamp, "");
}

TEST(LocalModJson, ReaderRefusals) {
  // These are the required keys except `file`, without braces or outer commas, so each head and
  // tail must supply those.
  const char* base = R"("ids":[],"names":[],"enabled":true,"version":"")";
  // fmt rather than string `+`: GCC 12 misjudges the inlined concatenation as out of bounds.
  auto around = [&](std::string_view head, std::string_view tail) { return fmt::format("{}{}{}", head, base, tail); };
  struct Case {
    std::string text;
    std::string fault;
  };
  // A repeated key is refused whether it is required or not, and a null is no substitute for a
  // missing sha1. The nested update has its own required keys, and an object in place of the array
  // is a type error.
  const Case cases[] = {
      {around("[{\"file\":\"a.jar\",\"file\":\"b.jar\",", "}]"), "duplicate field `file`"},
      {around("[{\"file\":\"a.jar\",", ",\"sha1\":\"\",\"sha1\":\"\"}]"), "duplicate field `sha1`"},
      {around("[{", "}]"), "missing field `file`"},
      {"[{\"file\":\"a.jar\",\"ids\":[],\"names\":[],\"enabled\":true}]", "missing field `version`"},
      {around("[{\"file\":\"a.jar\",", ",\"update\":{\"version_id\":\"v\",\"name\":\"n\"}}]"),
       "missing field `project_id`"},
      {around("[{\"file\":\"a.jar\",", ",\"sha1\":null}]"), "invalid type"},
      {around("[{\"file\":\"a.jar\",", "}] x"), "trailing"},
      {"{}", "invalid type"},
  };
  for (const auto& c : cases) {
    auto read = read_local_mod_list(c.text);
    ASSERT_FALSE(read.has_value()) << c.text;
    // Only a part of the message is compared, so any further text around the fault does not
    // matter.
    EXPECT_NE(read.error().find(c.fault), std::string::npos) << c.text << " -> " << read.error();
  }
}

}  // namespace
}  // namespace quendari::content
