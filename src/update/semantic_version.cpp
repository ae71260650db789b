/*
 * Parses versions strictly and orders them, so that the updater can tell a newer release from an
 * equal or older one. parse_semantic_version cuts the text at its separators and rejects it at the
 * first bad part; precedence then compares the numbers and, if they tie, the pre-release
 * identifiers. The parser's ban on leading zeros is what lets identifier_order compare numbers as
 * text.
 */
#include "update/semantic_version.hpp"

#include <charconv>

namespace quendari::update {
namespace {

bool is_digits(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; }

bool is_identifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
  return true;
}

// A numeric part: digits without a leading zero, within 64 bits.
std::optional<std::uint64_t> number(std::string_view s) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Fails when the value overflows: 18446744073709551616, one above the 64-bit maximum, is no
  // version number.
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Keeps empty parts, so "1..2" gives "1", "" and "2" and the callers can reject the gap. An empty
// text gives one empty part. The views point into s and must not outlive it.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    auto at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += '.';
    out += p;
  }
  return out;
}

std::strong_ordering identifier_order(const std::string& a, const std::string& b) {
  const bool a_num = is_digits(a), b_num = is_digits(b);
  if (a_num && b_num) {
    if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros: longer is larger
    // With equal lengths, text order is number order: "12" ranks below "15", while "9" was already
    // placed below "10" by its length.
    return a.compare(b) <=> 0;
  }
  // A numeric identifier ranks below one with letters or a hyphen: 1.0.0-1 comes before
  // 1.0.0-alpha.
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::string SemanticVersion::text() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) out += "-" + join(pre_release);
  if (!build.empty()) out += "+" + join(build);
  return out;
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  // The build part is cut off first because it may contain hyphens: in 1.0.0+a-b the hyphen must
  // not start a pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto id : split(text.substr(plus + 1), '.')) {
      if (!is_identifier(id)) return std::nullopt;
      version.build.emplace_back(id);
    }
    text = text.substr(0, plus);
  }
  // Only the first hyphen separates, so 1.0.0-a-b has the single identifier "a-b".
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto id : split(text.substr(dash + 1), '.')) {
      // Numeric identifiers must also be free of leading zeros and fit in 64 bits: 1.0.0-01 is
      // rejected, while 1.0.0+01 is accepted.
      if (!is_identifier(id) || (is_digits(id) && !number(id))) return std::nullopt;
      version.pre_release.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::strong_ordering precedence(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (a.pre_release.empty() || b.pre_release.empty())
    return a.pre_release.empty() <=> b.pre_release.empty();  // without pre-release ranks higher
  for (std::size_t i = 0; i < a.pre_release.size() && i < b.pre_release.size(); ++i)
    if (auto c = identifier_order(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  // When all shared identifiers are equal, the longer list ranks higher: 1.0.0-rc comes before
  // 1.0.0-rc.1.
  return a.pre_release.size() <=> b.pre_release.size();
}

bool compare_versions(std::string_view a, std::string_view b) {
  auto va = parse_semantic_version(a), vb = parse_semantic_version(b);
  // Two invalid texts give false both ways round, so neither ranks below the other.
  if (!va || !vb) return !va && vb;
  return precedence(*va, *vb) == std::strong_ordering::less;
}

}  // namespace quendari::update
