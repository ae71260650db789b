/*
 * Checks how a dropped URI list becomes either a full list of paths or a single refusal, and how
 * that outcome is emitted as an event. The table test calls the parser directly, while the event
 * test sends whole drops through a headless app and reads back what it recorded.
 */
#include "platform/file_drop.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/headless_app.hpp"

namespace quendari::platform {
namespace {

std::string uri_list_of(std::size_t count) {
  std::string list;
  for (std::size_t i = 0; i < count; ++i) list += fmt::format("file:///home/u/mod{}.jar\r\n", i);
  return list;
}

// A path of `units` UTF-16 units: "/" then 4-byte characters (2 units each), then "a"s.
std::string path_of_units(std::size_t units, std::size_t four_byte_chars) {
  // Needs units to be at least 1 + 2 * four_byte_chars, or the unsigned subtraction below wraps.
  // For 32,768 units and 3 characters it appends 32,761 letters: 1 + 6 + 32,761 = 32,768 units,
  // but 32,774 bytes, so counting bytes instead of units would wrongly refuse the longest path.
  std::string path = "/";
  for (std::size_t i = 0; i < four_byte_chars; ++i) path += "\xF0\x9F\x98\x80";
  path.append(units - 1 - 2 * four_byte_chars, 'a');
  return path;
}

TEST(FileDrop, UriListsGiveThePathsOrOneRefusal) {
  struct Case {
    std::string name;
    std::string list;
    Result<std::vector<std::string>> want;
  };
  const std::vector<std::string> thirty = [] {
    std::vector<std::string> paths;
    for (int i = 0; i < 30; ++i) paths.push_back(fmt::format("/home/u/mod{}.jar", i));
    return paths;
  }();
  const std::string longest = path_of_units(kDropMaxPathUnits, 3);
  const std::string one_too_long = path_of_units(kDropMaxPathUnits + 1, 3);
  // A refusal covers the whole drop, so one web link between two good files leaves no paths at
  // all. In the broken escape, the 4 is a hex digit but the dot after it is not.
  const std::vector<Case> cases = {
      {"empty", "", std::vector<std::string>{}},
      {"thirty", uri_list_of(30), thirty},
      {"thirty-one", uri_list_of(31), fail(kDropTooManyFiles)},
      {"comments and CRLF", "# from the file manager\r\nfile:///a/b%20c.jar\r\n\r\nfile://localhost/d/%E6%A8%A1.zip\r\n",
       std::vector<std::string>{"/a/b c.jar", "/d/\xE6\xA8\xA1.zip"}},
      {"host in capitals", "FILE://LOCALHOST/x.jar", std::vector<std::string>{"/x.jar"}},
      {"no authority", "file:/x.jar\n", std::vector<std::string>{"/x.jar"}},
      {"32,768 units", "file://" + longest + "\r\n", std::vector<std::string>{longest}},
      {"32,769 units", "file://" + one_too_long + "\r\n", fail(kDropBadPath)},
      {"byte not UTF-8", "file:///a/%FF.jar\r\n", fail(kDropUnreadableName)},
      {"web link", "http://example.com/pack.mrpack\r\n", fail(kDropBadPath)},
      {"other host", "file://otherhost/a.jar\r\n", fail(kDropBadPath)},
      {"escaped NUL", "file:///a%00b.jar\r\n", fail(kDropBadPath)},
      {"escaped slash", "file:///a%2Fb.jar\r\n", fail(kDropBadPath)},
      {"broken escape", "file:///a%4.jar\r\n", fail(kDropBadPath)},
      {"root only host", "file://localhost\r\n", fail(kDropBadPath)},
      {"fragment", "file:///a.jar#x\r\n", fail(kDropBadPath)},
      {"one bad among good", "file:///a.jar\r\nhttps://x/y.jar\r\nfile:///b.jar\r\n", fail(kDropBadPath)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_dropped_uri_list(c.list), c.want);
  }
}

TEST(FileDrop, TextIsCheckedBeforeLength) {
  // This path breaks both rules, being over 32,768 units and not UTF-8, so the message reveals
  // which check ran first.
  std::string list = "file:///" + std::string(40'000, 'a') + "%FF\r\n";
  EXPECT_EQ(read_dropped_uri_list(list).error(), kDropUnreadableName);
}

TEST(FileDrop, EachDropIsOneEvent) {
  HeadlessApp app;
  deliver_dropped_uri_list(app, "file:///a.jar\r\nfile:///b.zip\r\n");
  deliver_dropped_uri_list(app, uri_list_of(31));
  // An empty drop is a success with no paths and still produces an event.
  deliver_dropped_uri_list(app, "");
  auto events = app.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].first, "files-dropped");
  EXPECT_EQ(events[0].second.dump(), R"({"paths":["/a.jar","/b.zip"]})");
  EXPECT_EQ(events[1].first, "file-drop-error");
  EXPECT_EQ(events[1].second, kDropTooManyFiles);
  EXPECT_EQ(events[2].second.dump(), R"({"paths":[]})");
}

}  // namespace
}  // namespace quendari::platform
