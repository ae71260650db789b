/*
 * Judges from a processor's marketing name whether it dates from 2018 or later. The name is first
 * lower-cased and stripped of trade-mark signs, which is why the brand words and patterns are
 * written in lower case. A few brands are accepted outright; otherwise the family functions are
 * asked in turn, and the first that recognises the name settles the answer with its year. A name
 * that none of them recognises counts as not newer.
 */
#include "launch/processor_generation.hpp"

#include <re2/re2.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <optional>
#include <string>

namespace quendari::launch {

namespace {

constexpr int kNewerFromYear = 2018;

// Full Unicode lower-casing, without the trade-mark signs in either spelling.
std::string normalise(std::string_view name) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  text.toLower(icu::Locale::getRoot());
  std::string lowered;
  text.toUTF8String(lowered);
  std::string out;
  // The signs are compared as UTF-8 bytes, two for the first and three for the second. Everything
  // else is copied byte by byte, so other multi-byte characters stay intact.
  for (std::string_view sign : {std::string_view("\u00ae"), std::string_view("\u2122")}) {
    out.clear();
    for (std::size_t i = 0; i < lowered.size();) {
      if (lowered.compare(i, sign.size(), sign) == 0) {
        i += sign.size();
      } else {
        out += lowered[i++];
      }
    }
    lowered = out;
  }
  // This runs after lower-casing, so "(TM)" is caught too. No space is left behind: "core(tm)
  // i7-8700" becomes "core i7-8700".
  for (std::string_view mark : {std::string_view("(r)"), std::string_view("(tm)")}) {
    std::string::size_type at;
    while ((at = lowered.find(mark)) != std::string::npos) lowered.erase(at, mark.size());
  }
  return lowered;
}

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// The first capture group of the first match, when the pattern matches.
std::optional<std::string> first_group(const RE2& pattern, const std::string& text) {
  std::string group;
  if (RE2::PartialMatch(text, pattern, &group)) return group;
  return std::nullopt;
}

int digit(char c) { return c - '0'; }

// Each family answers the generation year its name shows, nothing when the
// name does not belong to it, or 0 for "belongs, but no known generation".
std::optional<int> intel_core_i(const std::string& name) {
  static const RE2 pattern(R"(\bi[3579][- ](\d{4,5}))");
  const auto group = first_group(pattern, name);
  if (!group) return std::nullopt;
  // Five digits carry a two-digit generation, four a one-digit one: 12700 gives 12 and 8700 gives
  // 8.
  const int g = group->size() == 5 ? digit((*group)[0]) * 10 + digit((*group)[1]) : digit((*group)[0]);
  if (g == 0) return 0;
  // Generations 1 to 7 share a year, since anything before 2018 gives the same answer. Above that,
  // 8 gives 2017 and is still too old, while 9 gives 2018 and passes.
  if (g <= 7) return 2016;
  if (g <= 13) return 2009 + g;
  return 2023;
}

std::optional<int> intel_core_plain(const std::string& name) {
  static const RE2 pattern(R"(\bcore\s+[3579]\s+\d{3}[uht]\b)");
  if (RE2::PartialMatch(name, pattern)) return 2024;
  return std::nullopt;
}

std::optional<int> ryzen(const std::string& name) {
  // The optional single digit skips the tier: "ryzen 7 5800x" captures 5800, not 7.
  static const RE2 pattern(
      R"((?:ryzen(?:\s+threadripper(?:\s+pro)?)?|threadripper(?:\s+pro)?)(?:\s+[3579])?\s+(\d{4,5}))");
  const auto group = first_group(pattern, name);
  if (!group) return std::nullopt;
  // Indexed by the model's first digit, so 5800 gives 2020. Ten entries cover every digit the
  // pattern can capture.
  static constexpr int years[] = {0, 2017, 2018, 2019, 2020, 2020, 2022, 2022, 2024, 2024};
  return years[digit((*group)[0])];
}

std::optional<int> epyc(const std::string& name) {
  // Here the last of the four characters is captured: 7742 gives 2, hence 2019. Zero can't match,
  // so entry 0 only keeps index and digit aligned.
  static const RE2 pattern(R"(\bepyc\s+[a-z0-9]{3}([1-9])\b)");
  const auto group = first_group(pattern, name);
  if (!group) return std::nullopt;
  static constexpr int years[] = {0, 2017, 2019, 2021, 2022, 2024, 2024, 2024, 2024, 2024};
  return years[digit((*group)[0])];
}

std::optional<int> xeon(const std::string& name) {
  if (!contains(name, "xeon")) return std::nullopt;
  static const RE2 scalable(R"((?:platinum|gold|silver|bronze)\s+(\d{4}))");
  if (const auto group = first_group(scalable, name)) {
    static constexpr int years[] = {0, 2017, 2019, 2021, 2023, 2023, 2023, 2023, 2023, 2023};
    // The second digit tells the generation: "gold 6248" gives 2, hence 2019.
    return years[digit((*group)[1])];
  }
  static const RE2 workstation(R"(\b(?:w|e)-[23]2\d{2}|\bw[3579]-\d{4})");
  if (RE2::PartialMatch(name, workstation)) return 2019;
  return 0;
}

}  // namespace

bool is_newer_processor(std::string_view raw_name) {
  const std::string name = normalise(raw_name);
  for (std::string_view brand :
       {"apple m", "core ultra", "ryzen ai", "snapdragon x", "ampereone", "ampere altra", "microsoft sq"})
    if (contains(name, brand)) return true;
  for (auto family : {intel_core_i, intel_core_plain, ryzen, epyc, xeon}) {
    // A year of 0 also ends the search, with false; only nullopt passes the name to the next
    // family.
    if (const auto year = family(name)) return *year >= kNewerFromYear;
  }
  return false;
}

}  // namespace quendari::launch
