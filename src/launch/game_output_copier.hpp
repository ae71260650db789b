#pragma once
// Copies one output stream of the game into the instance's run log as the
// lines arrive, up to about 1 MiB per stream and run; the rest is read and
// dropped so the game never blocks on a full pipe. A game may print its own
// arguments: every secret the launcher holds is masked before a line is kept.
#include <cstddef>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "platform/game_process.hpp"

namespace quendari::launch {

inline constexpr std::size_t kCopyChunk = 8192;
inline constexpr std::size_t kCopyCap = 1024 * 1024;

// Runs until the stream ends. The run log must exist already; when it cannot
// be opened the stream is closed at once.
// `secrets`: longest first.
void copy_game_output(platform::UniqueFd stream, const std::filesystem::path& run_log,
                      const std::vector<std::string>& secrets);

// The same on a task of its own; the future is ready when the copier ends.
std::shared_future<void> start_game_output_copier(platform::UniqueFd stream, std::filesystem::path run_log,
                                                  std::vector<std::string> secrets);

// Creates (or empties) the run log, readable by its owner only, with `header`.
void start_run_log(const std::filesystem::path& run_log, std::string_view header);

// logs/<instance id>.log in the data folder.
std::filesystem::path run_log_path(const std::filesystem::path& data_dir, const std::string& instance_id);

}  // namespace quendari::launch
