#pragma once
// A modpack's name made fit for an instance name: no control characters, none
// a file name cannot hold, at most 48 characters.
#include <string>
#include <string_view>

namespace quendari::import {

inline constexpr const char* kDefaultPackName = "导入的整合包";
inline constexpr std::size_t kPackNameMaxChars = 48;

// Never empty. `name` must be valid UTF-8.
std::string sanitize_pack_name(std::string_view name);

}  // namespace quendari::import
