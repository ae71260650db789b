#pragma once
// Reading a small file whole, with a size cap, for caches that only speed
// things up: a file that is too large, or not a regular file, counts as absent.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quendari::content {

// The content when `path` is a regular file of fewer than `limit` bytes. Never
// reads more than `limit` bytes and never blocks on a FIFO.
std::optional<std::string> read_file_below(const std::filesystem::path& path, std::uint64_t limit);

}  // namespace quendari::content
