/*
 * Sorts game version names by their text alone, without a list of known versions. The tests build
 * on one strict number parser, so a part that is not purely a number makes a name unrecognised and
 * never partly read. Release, year-numbered and snapshot names are tried in turn where a feature
 * depends on age.
 */
#include "content/version_names.hpp"

#include <limits>

namespace quendari::content {

std::optional<std::uint32_t> parse_decimal_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps the 64-bit value from overflowing, however long the text is.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::uint32_t> release_minor_version(std::string_view version) {
  if (!version.starts_with("1.")) return std::nullopt;
  std::string_view rest = version.substr(2);
  rest = rest.substr(0, rest.find('.'));
  // "21-pre1" is cut to "21" here; without a "-" the whole field stays.
  rest = rest.substr(0, rest.find('-'));
  return parse_decimal_u32(rest);
}

bool is_year_numbered_version(std::string_view version) {
  // Without a dot the whole name is parsed, so "26" counts but "25w14a" does not.
  auto year = parse_decimal_u32(version.substr(0, version.find('.')));
  return year && *year > 25;
}

bool supports_simulation_distance(std::string_view version) {
  if (auto minor = release_minor_version(version); minor && *minor >= 18) return true;
  if (is_year_numbered_version(version)) return true;
  if (is_snapshot_from_2022(version)) return true;
  // Comparing text works because year and week have fixed widths: "21w37" passes and "21w36" does
  // not. The prefix test keeps out names that merely sort later, such as "b1.7.3".
  return version.size() >= 5 && version.substr(0, 5) >= "21w37" && version.starts_with("21w");
}

bool is_snapshot_from_2022(std::string_view version) {
  return version.size() >= 3 && is_digit(version[0]) && is_digit(version[1]) && version[2] == 'w' &&
         (version[0] - '0') * 10 + (version[1] - '0') >= 22;
}

std::optional<std::uint32_t> dotted_minor_version(std::string_view version) {
  const auto first_dot = version.find('.');
  if (first_dot == std::string_view::npos || version.substr(0, first_dot) != "1") return std::nullopt;
  std::string_view second = version.substr(first_dot + 1);
  return parse_decimal_u32(second.substr(0, second.find('.')));
}

}  // namespace quendari::content
