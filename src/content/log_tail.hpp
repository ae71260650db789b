#pragma once
// The end of one log file, decoded and masked, as the mod diagnostics quote it.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace quendari::content {

inline constexpr std::size_t kLogTailBytes = 8192;
// Up to this size a file counts as whole even when only its tail is quoted.
inline constexpr std::uint64_t kLogTailOnlyAbove = 16384;
inline constexpr const char* kLogUnreadable = "无法读取实例日志";

// {"file": label, "modified": seconds or null, "tail_only", "text"}: the last
// 8,192 bytes, invalid UTF-8 replaced, each of `secrets` masked by value and
// credential patterns masked. Links are not followed and only regular files
// are read ("无法读取实例日志" otherwise).
Result<nlohmann::json> read_log_tail(const std::filesystem::path& path, std::string_view label,
                                     const std::vector<std::string>& secrets = {});

}  // namespace quendari::content
