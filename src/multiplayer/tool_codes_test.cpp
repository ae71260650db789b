// The outside tool's "U/" room codes and the "TVT1-" codes that carry them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/base64.hpp"
#include "multiplayer/direct_code.hpp"
#include "multiplayer/join_code.hpp"
#include "multiplayer/room_code.hpp"

namespace quendari::multiplayer {
namespace {

// A fixed clock keeps the expiry limits exact to the second: adding 28,800 gives the 1700028800
// written out in the expected JSON below.
constexpr std::uint64_t kToolNow = 1'700'000'000;

TEST(RoomCode, Table) {
  struct Case {
    std::string text;
    std::string answer;  // the normalised code, or the error
  };
  const std::vector<Case> cases = {
      {"u/abcd-efgh-ijkl-mno5 ", "U/ABCD-EFGH-1JKL-MN05"},
      {" u/abcd-efgh-ijkl-mnop", kRoomCodeChecksum},  // read as U/ABCD-EFGH-1JKL-MN0P
      {"U/0000-0000-0000-0000", "U/0000-0000-0000-0000"},
      {"U/0000-0000-0000-0001", kRoomCodeChecksum},
      {"U/7000-0000-0000-0000", "U/7000-0000-0000-0000"},
      {"U/0000_0000-0000-0000", kRoomCodeSeparators},
      {"U/0000-0000-0000-000-", kRoomCodeCharacters},
      {"U/0000-0000-0000-00#0", kRoomCodeCharacters},
      {"U/0000-0000-0000-0000-", kRoomCodeShape},
      {"X/0000-0000-0000-0000", kRoomCodeShape},
      {"U/0000-0000-0000-000", kRoomCodeShape},
      {"", kRoomCodeShape},
  };
  for (const auto& c : cases) {
    auto got = check_room_code(c.text);
    EXPECT_EQ(got ? *got : got.error(), c.answer) << c.text;
  }
}

TEST(DirectCode, EncodedCodesReadBack) {
  auto code = encode_direct_invite("u/abcd-efgh-ijkl-mno5", "1.20.1", kToolNow + 28'800);
  ASSERT_TRUE(code) << code.error();
  EXPECT_TRUE(code->starts_with("TVT1-"));
  EXPECT_EQ(code->find_first_of("+/="), std::string::npos);
  // The room is normalised before it is encoded, so both spellings of one room give the same text.
  EXPECT_EQ(*code, *encode_direct_invite("U/ABCD-EFGH-1JKL-MN05", "1.20.1", kToolNow + 28'800)) << "same input, same text";
  // The five characters skipped are the "TVT1-" prefix. The comparison fixes the order of the keys
  // as well as their values.
  EXPECT_EQ(*base64url_decode_unpadded(code->substr(5)),
            R"({"v":1,"room":"U/ABCD-EFGH-1JKL-MN05","expires":1700028800,"version":"1.20.1"})");
  auto back = read_direct_invite(*code, kToolNow);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->room, "U/ABCD-EFGH-1JKL-MN05");
  EXPECT_EQ(back->expires, kToolNow + 28'800);
  EXPECT_EQ(back->version, "1.20.1");
  // The room's checksum is tested on encoding too, so a mistyped room never becomes a code.
  EXPECT_EQ(encode_direct_invite("U/0000-0000-0000-0001", "1.20.1", 1).error(), kRoomCodeChecksum);
}

TEST(DirectCode, ToolCodesOfAJoin) {
  // Any text can be wrapped, which lets the cases below carry repeated keys, missing keys and
  // trailing text that the payload helper cannot produce.
  const auto code_of = [](const std::string& json) { return "TVT1-" + base64url_encode_unpadded(json); };
  const auto payload = [](std::uint64_t expires, const std::string& room = "U/7000-0000-0000-0000", int v = 1) {
    return nlohmann::ordered_json{{"v", v}, {"room", room}, {"expires", expires}, {"version", "1.20.1"}}.dump();
  };
  struct Case {
    const char* name;
    std::string code;
    std::string answer;  // the room, or the error
  };
  // An expiry is accepted when it is later than now and at most 29,100 seconds ahead, which is the
  // 28,800 of an ordinary code plus 300. Version 2 and a room of 0 or 81 bytes share the expiry's
  // error text, while 256 is refused as content. A room of 80 bytes passes the length rule and
  // fails only as a room code. The last case is 5 + 2,044 = 2,049 bytes long.
  const std::vector<Case> cases = {
      {"expires at now + 29,100", code_of(payload(kToolNow + 29'100)), "U/7000-0000-0000-0000"},
      {"expires at now + 29,101", code_of(payload(kToolNow + 29'101)), kDirectCodeExpired},
      {"expires now", code_of(payload(kToolNow)), kDirectCodeExpired},
      {"v 2", code_of(payload(kToolNow + 60, "U/7000-0000-0000-0000", 2)), kDirectCodeExpired},
      {"v 256", code_of(payload(kToolNow + 60, "U/7000-0000-0000-0000", 256)), kDirectCodeContent},
      {"empty room", code_of(payload(kToolNow + 60, "")), kDirectCodeExpired},
      {"81-byte room", code_of(payload(kToolNow + 60, std::string(81, 'U'))), kDirectCodeExpired},
      {"80-byte room checked as a room code", code_of(payload(kToolNow + 60, std::string(80, 'U'))), kRoomCodeShape},
      {"an extra key",
       code_of(R"({"v":1,"room":"U/7000-0000-0000-0000","expires":1700000060,"version":"1.20.1","x":0})"),
       kDirectCodeContent},
      {"a repeated key",
       code_of(R"({"v":1,"v":1,"room":"U/7000-0000-0000-0000","expires":1700000060,"version":"1.20.1"})"),
       kDirectCodeContent},
      {"a missing key", code_of(R"({"v":1,"room":"U/7000-0000-0000-0000","expires":1700000060})"),
       kDirectCodeContent},
      {"text after the object", code_of(payload(kToolNow + 60) + " {}"), kDirectCodeContent},
      {"a string expiry", code_of(R"({"v":1,"room":"U/7000-0000-0000-0000","expires":"1700000060","version":""})"),
       kDirectCodeContent},
      {"padding", code_of(payload(kToolNow + 60)) + "=", kDirectCodeEncoding},
      {"another alphabet", "TVT1-" + std::string("eyJ2Ijox+/"), kDirectCodeEncoding},
      {"pasted u/ code", "u/abcd-efgh-ijkl-mno5", "U/ABCD-EFGH-1JKL-MN05"},
      {"pasted code failing its check", "U/0000-0000-0000-0001", kRoomCodeChecksum},
      {"2,049 bytes", "TVT1-" + std::string(2044, 'A'), kToolCodeTooLong},
  };
  for (const auto& c : cases) {
    // Even the malformed codes must be recognised as the tool's, so that the user gets the
    // specific error and not that of another kind of code.
    ASSERT_TRUE(is_tool_code(c.code)) << c.name;
    auto got = read_tool_code(c.code, kToolNow);
    EXPECT_EQ(got ? got->room : got.error(), c.answer) << c.name;
  }
  // A bare room code carries neither expiry nor game version: reading it sets the expiry to 28,800
  // seconds from now and leaves the version empty.
  auto pasted = read_tool_code("U/7000-0000-0000-0000", kToolNow);
  ASSERT_TRUE(pasted);
  EXPECT_EQ(pasted->expires, kToolNow + 28'800);
  EXPECT_FALSE(pasted->version);
}

// Only the prefix decides, so "TVT1-" and "u/" with nothing after them count. "TVT1-" must be in
// capitals, whereas the U may have either case, and the '-' or '/' is required.
TEST(DirectCode, WhichCodesBelongToTheTool) {
  EXPECT_TRUE(is_tool_code("TVT1-"));
  EXPECT_TRUE(is_tool_code("u/"));
  EXPECT_TRUE(is_tool_code("U/x"));
  EXPECT_FALSE(is_tool_code("TVT1"));
  EXPECT_FALSE(is_tool_code("tvt1-abc"));
  EXPECT_FALSE(is_tool_code("TV1-abc"));
  EXPECT_FALSE(is_tool_code("U"));
}

}  // namespace
}  // namespace quendari::multiplayer
