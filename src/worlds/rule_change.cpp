/*
 * Turns the text typed for a game rule into the value already stored, keeping that value's type.
 * The text is checked against the rule's kind before anything is assigned, so a refused change
 * leaves the rule as it was.
 */
#include "worlds/rule_change.hpp"

#include <string>

namespace quendari::worlds {

std::optional<std::int32_t> parse_rule_integer(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Checking after each digit keeps the 64-bit number from overflowing, however long the text
    // is.
    magnitude = magnitude * 10 + (c - '0');
    // Past this no sign brings the number back into 32 bits.
    if (magnitude > 2'147'483'648LL) return std::nullopt;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  // 2147483648 passes the loop only for the sake of its negative; without a minus sign it is
  // refused here.
  if (value > 2'147'483'647LL) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

Status apply_rule_change(formats::NbtValue& rule, std::string_view text) {
  const auto* current_text = rule.get_if<std::string>();
  const bool boolean_rule = rule.get_if<std::int8_t>() != nullptr ||
                            (current_text != nullptr && (*current_text == "true" || *current_text == "false"));
  const bool boolean_text = text == "true" || text == "false";
  if (boolean_rule && !boolean_text) return fail("布尔规则只能为 true 或 false");
  std::optional<std::int32_t> number;
  if (!boolean_rule) {
    number = parse_rule_integer(text);
    if (!number) return fail("游戏规则数值应为整数");
  }
  // A rule that is not boolean has a parsed number by now, so reading *number below is valid.
  if (auto* flag = rule.get_if<std::int8_t>()) {
    *flag = text == "true" ? 1 : 0;
  } else if (auto* value = rule.get_if<std::int32_t>()) {
    *value = *number;
  } else if (auto* stored = rule.get_if<std::string>()) {
    // Kept exactly as typed: "+5" and "007" stay as they are.
    *stored = std::string(text);
  } else {
    return fail("此规则的类型不支持编辑");
  }
  return ok();
}

}  // namespace quendari::worlds
