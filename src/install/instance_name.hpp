#pragma once
// The instance-name rule that every creator of instances shares: install,
// update, folder import and the assistant.
#include <string_view>

#include "core/result.hpp"

namespace quendari::install {

inline constexpr const char* kInstanceNameInvalid = "名称须为 1–60 个字符。";
inline constexpr std::size_t kInstanceNameMaxChars = 60;

// 1 to 60 Unicode scalar values (counted before trimming), not blank once
// white space is trimmed, and no control character (C0, DEL or C1).
Status validate_instance_name(std::string_view name);

// The name as it is stored: white space removed at both ends.
std::string_view trimmed_instance_name(std::string_view name);

}  // namespace quendari::install
