#pragma once
// Reading a command's JSON body as it arrives from the page or the HTTP
// channel. Copying, comparing and writing a JSON value recurse once per level,
// so a body nested absurdly deep would overflow the stack of whoever touches
// it next; the reader refuses it instead.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace quendari::platform {

// Deeper than any real command's arguments, far below what a thread's stack
// takes; the same bound the metadata reader keeps.
inline constexpr int kMaxCommandBodyDepth = 512;

// The parsed body, or why it was refused (not JSON, or nested deeper than
// kMaxCommandBodyDepth). The parse itself never recurses.
//
// A JSON value keeps the last of two equal keys, so a record argument's
// strict reader could never see a repeated key. Instead, the first key given
// twice inside an object nested in an argument (in an object or a list)
// replaces that argument's value with a marker no JSON text can produce,
// which the dispatcher refuses. The arguments are the keys at
// `arguments_depth` (1: the body is the arguments object); repeated keys at
// that level keep the last value, as before.
Result<nlohmann::json> parse_command_body(std::string_view text, int arguments_depth = 1);

// The repeated key an argument's marker names, or none for any other value.
std::optional<std::string> repeated_key_marker(const nlohmann::json& value);

}  // namespace quendari::platform
