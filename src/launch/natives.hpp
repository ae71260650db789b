#pragma once
// Native libraries of a version: their archives unpacked into the instance's
// natives folder before each start. The archives come from outside, so names
// that leave the folder, links (in the archive or planted in the folder) and
// oversized entries are refused.
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quendari::launch {

inline constexpr std::uint64_t kNativeEntryMaxBytes = 104'857'600;
inline constexpr const char* kNativesUnsafePath = "原生库压缩包含不安全路径";
inline constexpr const char* kNativesUnsafe = "原生库压缩包不安全。";

// The components of an entry name that stays inside the target folder ("/"
// and "\" both separate, "." steps are dropped, ".." may not climb above the
// root); none for a NUL, a root or a drive prefix, or a climb out.
std::optional<std::vector<std::string>> enclosed_name(std::string_view name);

Status extract_natives(const std::vector<std::filesystem::path>& archives, const std::filesystem::path& natives_dir);
// Runs the extraction on a blocking worker; the launch waits for the answer.
std::future<Status> spawn_natives_extraction(std::vector<std::filesystem::path> archives,
                                             std::filesystem::path natives_dir);

// Whether every class-path entry and then every native archive exists.
bool launch_files_present(const std::vector<std::filesystem::path>& class_path,
                          const std::vector<std::filesystem::path>& native_archives);

}  // namespace quendari::launch
