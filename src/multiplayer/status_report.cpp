/*
 * Turns a server's parsed status answer into the flat report built at the end. The description may
 * be a string or a tree of parts; it is first joined into one text, then freed of formatting
 * codes, and the title is taken from that result. The answer comes from outside, so missing or
 * mistyped members become null or empty instead of errors, and the depth, text and player names
 * are limited.
 */
#include "multiplayer/status_report.hpp"

#include <nlohmann/json.hpp>

#include "core/unicode_trim.hpp"
#include "core/utf8.hpp"

namespace quendari::multiplayer {
namespace {

using nlohmann::json;

// The outermost value is depth 0, so parts down to depth 16 count and deeper ones add nothing.
constexpr int kDeepestPart = 16;
constexpr std::size_t kPartChars = 8192;
constexpr std::size_t kExtraBytes = 16384;
constexpr std::size_t kSampleEntries = 20;
constexpr std::size_t kSampleNameChars = 80;

std::string cut(std::string text, std::size_t chars) {
  text.resize(utf8_prefix(text, chars).size());
  return text;
}

// Joins a description in reading order: {"text":"A","extra":[{"text":"B"},"C"]} gives "ABC".
// Numbers, booleans and null give an empty text.
std::string flatten(const json& value, int depth) {
  if (depth > kDeepestPart) return {};
  std::string text;
  if (value.is_string()) {
    text = value.get<std::string>();
  } else if (value.is_array()) {
    for (const auto& part : value) text += flatten(part, depth + 1);
  } else if (value.is_object()) {
    // An empty "text" does not count, so "translate" is used then. Its key is taken as it is,
    // without any translation.
    const auto own = value.find("text");
    const auto translate = value.find("translate");
    if (own != value.end() && own->is_string() && !own->get_ref<const std::string&>().empty())
      text = own->get<std::string>();
    else if (translate != value.end() && translate->is_string())
      text = translate->get<std::string>();
    const auto extra = value.find("extra");
    if (extra != value.end() && extra->is_array()) {
      for (const auto& part : *extra) {
        text += flatten(part, depth + 1);
        // Measured in bytes after each part, this stops the joining early; the cut below, counted
        // in characters, sets the final length.
        if (text.size() > kExtraBytes) break;
      }
    }
  }
  return cut(std::move(text), kPartChars);
}

// Drops every "§" together with the character after it.
std::string strip_formatting(std::string_view text) {
  constexpr std::string_view kSection = "\xC2\xA7";
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    if (text.starts_with(kSection)) {
      text.remove_prefix(kSection.size());
      // "§aHi" becomes "Hi". A "§" at the very end has nothing after it, and zero bytes are
      // removed.
      text.remove_prefix(utf8_prefix(text, 1).size());
      continue;
    }
    const auto one = utf8_prefix(text, 1);
    // Moves on by at least one byte, so the loop ends even if no whole character can be taken.
    const auto step = one.empty() ? 1 : one.size();
    out.append(text.substr(0, step));
    text.remove_prefix(step);
  }
  return out;
}

// Gives null for a missing key and for a value that is no object, so lookups can be chained
// without checks between them.
json member(const json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  return it == value.end() ? json(nullptr) : *it;
}

// Keeps whole numbers from 0 up; -1, 2.5 and "20" become null.
json count_or_null(const json& value) {
  if (value.is_number_unsigned()) return value;
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value;
  return nullptr;
}

json sample_names(const json& players) {
  json names = json::array();
  const json sample = member(players, "sample");
  if (!sample.is_array()) return names;
  // The limit counts entries looked at, not names found, so entries without a string name make the
  // list shorter.
  for (std::size_t i = 0; i < sample.size() && i < kSampleEntries; ++i) {
    const json name = member(sample[i], "name");
    if (name.is_string()) names.push_back(cut(name.get<std::string>(), kSampleNameChars));
  }
  return names;
}

}  // namespace

std::string description_text(const json& answer) {
  // Codes are stripped after joining, so a "§" ending one part still takes the first character of
  // the next with it.
  return strip_formatting(flatten(member(answer, "description"), 0));
}

// Finds the first line that is not blank: "\r\n Hi\nx" gives " Hi", with its leading space kept.
// Text with no such line gives the default title.
std::string title_of(std::string_view text) {
  while (true) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!trim_unicode_whitespace(line).empty()) return std::string(line);
    if (end == std::string_view::npos) return kDefaultServerTitle;
    text.remove_prefix(end + 1);
  }
}

json status_report(std::string_view address, const launch::ServerAddress& server, const json& answer,
                   std::uint64_t latency_ms) {
  const std::string description = description_text(answer);
  const json version = member(answer, "version");
  const json players = member(answer, "players");
  json report = json::object();
  report["address"] = std::string(address);
  report["host"] = server.host;
  report["port"] = server.port;
  report["reachable"] = true;
  report["title"] = title_of(description);
  report["title_source"] = "description_first_line";
  report["description"] = description;
  // Name and protocol are passed on with whatever JSON type the server sent, unlike the player
  // counts below.
  report["version"] = member(version, "name");
  report["protocol"] = member(version, "protocol");
  report["online_players"] = count_or_null(member(players, "online"));
  report["max_players"] = count_or_null(member(players, "max"));
  report["sample_players"] = sample_names(players);
  report["status_latency_ms"] = latency_ms;
  report["note"] = kStatusReportNote;
  return report;
}

}  // namespace quendari::multiplayer
