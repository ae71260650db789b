// The text half of the key-value files: lines, values and rewriting, apart
// from reading and writing the files.
#include "content/option_files.hpp"
#include "content/properties_text.hpp"
#include "core/unicode_trim.hpp"

namespace quendari::content {

// The views point into the given text, which must outlive them. A final LF adds no empty line, but
// blank lines inside are kept: "a\n\nb" gives "a", "" and "b".
std::vector<std::string_view> split_config_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // CR is dropped only as part of CRLF; an unterminated last line keeps its CR.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

namespace {

bool line_has_key(std::string_view line, std::string_view key, char separator) {
  // The strict size comparison comes first so that the index key.size() is within the line.
  return line.size() > key.size() && line.starts_with(key) && line[key.size()] == separator;
}

}  // namespace

std::optional<std::string> option_line_value(std::string_view text, std::string_view key) {
  for (std::string_view line : split_config_lines(text)) {
    // The first match decides, and a blank value gives an empty string, not nullopt.
    if (line_has_key(line, key, ':')) return std::string(trim_unicode_whitespace(line.substr(key.size() + 1)));
  }
  return std::nullopt;
}

bool has_option_line(std::string_view text, std::string_view key, char separator) {
  for (std::string_view line : split_config_lines(text)) {
    if (line_has_key(line, key, separator)) return true;
  }
  return false;
}

std::string rewrite_key_value_text(std::string_view text, const OptionEntries& entries, char separator) {
  std::string out;
  for (std::string_view line : split_config_lines(text)) {
    bool written_key = false;
    for (const auto& [key, value] : entries) written_key = written_key || line_has_key(line, key, separator);
    // Every line with a written key goes, so duplicates collapse into the one appended below.
    if (written_key) continue;
    out.append(line);
    out.push_back('\n');
  }
  for (const auto& [key, value] : entries) {
    out.append(key);
    out.push_back(separator);
    // Only '=' files use properties escaping; other separators get the raw value.
    out.append(separator == '=' ? escape_properties_value(value) : value);
    out.push_back('\n');
  }
  return out;
}

}  // namespace quendari::content
