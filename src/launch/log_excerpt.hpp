#pragma once
// One log file of this run as a failure record quotes it: only files written
// since the launch began, crash files as head and tail, other logs as their
// end, credentials masked and the home folder shortened to "~".
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "launch/game_error_record.hpp"

namespace quendari::launch {

inline constexpr std::size_t kCrashWholeLimit = 16384;
inline constexpr std::size_t kCrashHeadTail = 8192;
inline constexpr std::size_t kLogTail = 12288;
inline constexpr std::string_view kMiddleOmitted = "\n[...middle omitted...]\n";

// None when the file is missing, a folder or a link, older than `started_at`
// (Unix milliseconds), or cannot be read.
std::optional<GameErrorLog> read_log_excerpt(const std::filesystem::path& path, std::string_view display_name,
                                             std::uint64_t started_at);

// Last-write time in Unix milliseconds of the entry itself (no link followed);
// none when unknown or before 1970.
std::optional<std::uint64_t> modified_millis(const std::filesystem::path& path);

}  // namespace quendari::launch
