#pragma once
// Copies one output stream of the game into the instance's run log as the
// bytes arrive, up to about 1 MiB per stream and run; the rest is read and
// dropped so the game never blocks on a full pipe.
#include <cstddef>
#include <filesystem>
#include <future>

#include "platform/game_process.hpp"

namespace quendari::launch {

inline constexpr std::size_t kCopyChunk = 8192;
inline constexpr std::size_t kCopyCap = 1024 * 1024;

// Runs until the stream ends. The run log must exist already; when it cannot
// be opened the stream is closed at once.
void copy_game_output(platform::UniqueFd stream, const std::filesystem::path& run_log);

// The same on a task of its own; the future is ready when the copier ends.
std::shared_future<void> start_game_output_copier(platform::UniqueFd stream, std::filesystem::path run_log);

// logs/<instance id>.log in the data folder.
std::filesystem::path run_log_path(const std::filesystem::path& data_dir, const std::string& instance_id);

}  // namespace quendari::launch
