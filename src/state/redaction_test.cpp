/*
 * Checks credential masking and the length cut with tables of input and expected output, then
 * bounds the time spent on long near-matches. Everything enters through redact_credentials, so
 * mask_credentials is exercised on text that has already been decoded and cut. Each table row
 * carries a label that is printed when it fails.
 */
#include "state/redaction.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "core/utf8.hpp"

namespace quendari::state {
namespace {

// Spelled out instead of taken from redaction_marker, so a change to that constant makes the
// tables fail.
const std::string M = "[REDACTED_CREDENTIAL]";

std::string repeat(std::string_view piece, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += piece;
  return s;
}

TEST(Redaction, Table) {
  struct Case {
    const char* what;
    std::string in;
    std::string out;
  };
  const std::string jwt_head = "eyJ" + repeat("a", 20);
  // Rows sit on both sides of the pattern limits: 12 characters after "sk-" and 20 after "eyJ". In
  // the authorization row the bearer pattern runs first and leaves "authorization: " plus a
  // marker; the key pattern then swallows the name and that marker together, so a single marker
  // remains.
  const Case cases[] = {
      {"nothing to hide", "java -Xmx4G -jar game.jar", "java -Xmx4G -jar game.jar"},
      {"sk- with 11 characters stays", "key sk-" + repeat("A", 11) + " end", "key sk-" + repeat("A", 11) + " end"},
      {"sk- with 12 characters goes", "key sk-" + repeat("A", 12) + " end", "key " + M + " end"},
      {"sk- inside a word keeps the letters before it", "ask-abcdefghijkl_-9 x", "a" + M + " x"},
      {"bearer in any case with its token", "got bEaReR abc.DEF_~+/=-9; next", "got " + M + "; next"},
      {"authorization header gives one marker", "authorization: Bearer eyJhbGciOi.x.y", M},
      {"launch option and token together", "java --accessToken 0123abcd --uuid u", "java " + M + " --uuid u"},
      {"equals value then comma keeps the rest", "password=hunter2,user=bob", M + ",user=bob"},
      {"value followed by a blank loses only its first word", "passwd: one two", M + " two"},
      {"key names in any case", "REFRESH_TOKEN=abc;SessionID = x1", M + ";" + M},
      {"unicode white space counts as a separator", "password\u3000secret rest", M + " rest"},
      {"vertical tab counts as white space", "password\vsecret rest", M + " rest"},
      {"key without a value stays", "password", "password"},
      {"jwt with 19 characters after eyJ stays", "eyJ" + repeat("a", 19) + ".b.c", "eyJ" + repeat("a", 19) + ".b.c"},
      {"jwt with 20 characters after eyJ goes", jwt_head + ".b-_.c9 tail", M + " tail"},
      {"invalid UTF-8 is decoded lossily", "a\xFFz sk-" + repeat("b", 12), "a\xEF\xBF\xBDz " + M},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_credentials(c.in), c.out) << c.what;
}

TEST(Redaction, CutsAt18000ScalarValuesBeforeMasking) {
  struct Case {
    const char* what;
    std::string in;
    std::string out;
  };
  // The repeated Chinese character takes three bytes in UTF-8, so a cut that counted bytes would
  // fail the first rows. In the straddling rows 17,986 + 3 + 11 and 17,985 + 3 + 12 both make
  // 18,000. The last result is 17,985 + 21 = 18,006 characters long, since the marker goes in
  // after the cut.
  const Case cases[] = {
      {"17,999 kept whole", repeat("中", 17'999), repeat("中", 17'999)},
      {"18,000 kept whole", repeat("中", 18'000), repeat("中", 18'000)},
      {"18,001 loses the last", repeat("中", 18'001), repeat("中", 18'000)},
      {"20,000 becomes the first 18,000", repeat("x", 18'000) + repeat("y", 2'000), repeat("x", 18'000)},
      // Only "sk-" and 11 characters remain before the cut: too short to mask.
      {"a key straddling the cut is judged on what remains",
       repeat(".", 17'986) + "sk-" + repeat("k", 40), repeat(".", 17'986) + "sk-" + repeat("k", 11)},
      // 12 characters remain: masked, and the result is longer than the cut.
      {"a key cut after 12 characters is still masked", repeat(".", 17'985) + "sk-" + repeat("k", 40),
       repeat(".", 17'985) + M},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_credentials(c.in), c.out) << c.what;
}

// Long inputs made of near-matches must neither crash nor crawl (no
// backtracking engine). The limit is generous; a backtracking engine takes
// far longer on these shapes.
TEST(Redaction, LongAdversarialInputStaysLinear) {
  // The inputs are 18,000, 17,000, 17,997 and 18,000 characters long, so none is shortened by the
  // cut and the patterns see them whole.
  const std::string inputs[] = {
      repeat("password", 2'250),
      repeat("eyJ" + repeat("a", 30) + ".", 500),
      repeat("Bearer ", 2'571),
      repeat(" \t", 9'000),
  };
  for (const auto& in : inputs) {
    // A steady clock is unaffected by adjustments of the system time during the run.
    const auto start = std::chrono::steady_clock::now();
    const auto out = redact_credentials(in);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(is_valid_utf8(out));
  }
}

}  // namespace
}  // namespace quendari::state
