#pragma once
// The status operations every update step shares: the first derivation of the
// status from the cache, the two events, and recording a failure.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/app_handle.hpp"
#include "update/update_runtime.hpp"

namespace quendari::update {

inline constexpr const char* kStatusLockFailed = "更新状态读取失败";

// Derives the status from the update cache once per process.
Status current_update_status(platform::AppHandle& app, const std::filesystem::path& data_dir, UpdateRuntime& runtime);

// Emits "software-update-state"; the delivery error is the caller's to drop.
Status emit_update_state(platform::AppHandle& app, const UpdateStatus& status);

// A silent report also becomes the stored status; every report is a
// "software-update-progress" event.
void emit_update_progress(platform::AppHandle& app, UpdateRuntime& runtime, bool silent, std::string_view phase,
                          std::uint64_t received, std::optional<std::uint64_t> total);

// Records a failed operation and shows it in the status; answers the text to
// show (with the saving failure's text when the record could not be written).
std::string report_update_failure(platform::AppHandle& app, UpdateRuntime& runtime,
                                  const std::filesystem::path& data_dir, const std::optional<std::string>& version,
                                  bool silent, std::string_view operation, const std::string& text);

// The runtime registered on the application (tests and the shell register one).
std::shared_ptr<UpdateRuntime> update_runtime(platform::AppHandle& app);

}  // namespace quendari::update
