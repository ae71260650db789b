#pragma once
// Reading a command's JSON body as it arrives from the page or the HTTP
// channel. Copying, comparing and writing a JSON value recurse once per level,
// so a body nested absurdly deep would overflow the stack of whoever touches
// it next; the reader refuses it instead.
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace quendari::platform {

// Deeper than any real command's arguments, far below what a thread's stack
// takes; the same bound the metadata reader keeps.
inline constexpr int kMaxCommandBodyDepth = 512;

// The parsed body, or why it was refused (not JSON, or nested deeper than
// kMaxCommandBodyDepth). The parse itself never recurses.
Result<nlohmann::json> parse_command_body(std::string_view text);

}  // namespace quendari::platform
