#pragma once
// Texts from game logs, crash reports and assistant actions may hold live
// credentials; this cuts such a text to a bounded length and masks them.
#include <cstddef>
#include <string>
#include <string_view>

namespace quendari::state {

inline constexpr std::size_t redaction_max_chars = 18'000;
inline constexpr std::string_view redaction_marker = "[REDACTED_CREDENTIAL]";

// Keeps the first 18,000 Unicode scalar values (invalid UTF-8 is decoded
// lossily first) and replaces API keys, bearer tokens, credential-looking
// key=value pairs and JSON web tokens with the marker.
std::string redact_credentials(std::string_view text);

// The same masking without the cut: for texts already bounded by their reader.
std::string mask_credentials(std::string_view text);

}  // namespace quendari::state
