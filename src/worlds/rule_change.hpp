#pragma once
// One change of a game rule, applied to the rule's value in memory.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/result.hpp"
#include "formats/nbt_value.hpp"

namespace quendari::worlds {

// A decimal integer that fits 32 bits: an optional sign, then digits only.
std::optional<std::int32_t> parse_rule_integer(std::string_view text);

// Sets `rule` from `text` by the rule's kind: a Byte or a "true"/"false"
// String takes only "true" or "false"; other rules take a 32-bit integer, an
// Int stores the number, a String the text as written; Short, Long and the
// rest cannot be edited.
Status apply_rule_change(formats::NbtValue& rule, std::string_view text);

}  // namespace quendari::worlds
