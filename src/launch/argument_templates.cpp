/*
 * Turns a version's launch arguments into the separate strings of a command line. In the list
 * form, guarded objects are filtered by their rules and placeholders are filled in on the way. The
 * old single string is only split here, so its placeholders are still in the result.
 */
#include "launch/argument_templates.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <nlohmann/json.hpp>

#include "install/library_rules.hpp"

namespace quendari::launch {

std::string expand_templates(std::string_view text, const ArgumentTemplates& templates) {
  std::string out(text);
  for (const auto& [key, value] : templates) {
    const std::string placeholder = "${" + key + "}";
    // The search resumes after the inserted value, so a value that holds its own placeholder can't
    // loop forever. Later keys do scan inserted text: with a = "${b}" listed before b = "1",
    // "${a}" ends as "1"; in the reverse order it ends as "${b}".
    for (std::size_t at = out.find(placeholder); at != std::string::npos; at = out.find(placeholder, at + value.size()))
      out.replace(at, placeholder.size(), value);
  }
  return out;
}

std::vector<std::string> expand_version_arguments(const nlohmann::json& list, const ArgumentTemplates& templates) {
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  for (const auto& element : list) {
    if (element.is_string()) {
      out.push_back(expand_templates(element.get<std::string>(), templates));
      continue;
    }
    if (!element.is_object() || !install::library_rules_allow(element)) continue;
    const auto value = element.find("value");
    if (value == element.end()) continue;
    if (value->is_string()) {
      out.push_back(expand_templates(value->get<std::string>(), templates));
    } else if (value->is_array()) {
      for (const auto& item : *value)
        if (item.is_string()) out.push_back(expand_templates(item.get<std::string>(), templates));
    }
  }
  return out;
}

Result<std::vector<std::string>> check_legacy_arguments(std::string_view text) {
  std::vector<std::string> args;
  std::string current;
  // Kept apart from `current`, so that a quoted empty text still counts as an argument: `a"b c"d
  // ''` gives "ab cd" and an empty string.
  bool begun = false;
  UChar32 quote = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    // The bytes are copied as they came. Ill-formed UTF-8 makes c negative, which is neither white
    // space nor a quote, so it passes through unchanged.
    const std::string_view raw = text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    if (quote != 0) {
      if (c == quote) quote = 0;
      else current += raw;
      continue;
    }
    if (c >= 0 && u_isUWhiteSpace(c)) {
      if (begun) {
        args.push_back(std::move(current));
        current.clear();
        begun = false;
      }
      continue;
    }
    begun = true;
    if (c == '"' || c == '\'') quote = c;
    else current += raw;
  }
  if (quote != 0) return fail("版本的旧式启动参数引号不完整，请在原启动器补全版本。");
  if (begun) args.push_back(std::move(current));
  return args;
}

}  // namespace quendari::launch
