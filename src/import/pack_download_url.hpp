#pragma once
// Whether an address may be fetched for a modpack: https on one of the
// trusted hosts, read by the same parser as the client that fetches it.
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quendari::import {

inline constexpr const char* kBadPackUrl = "整合包文件地址无效";
inline constexpr const char* kUntrustedPackUrl =
    "整合包下载地址不在 Modrinth、GitHub、GitLab 或 CurseForge 受信任来源中。";

// The address as requests must use it (control characters and spaces at both
// ends trimmed), or why it is refused.
Result<std::string> check_pack_download_url(std::string_view address);

}  // namespace quendari::import
