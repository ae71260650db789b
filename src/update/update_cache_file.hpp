#pragma once
// Reading one file of the update cache: only a regular file within a size
// limit, never a link or FIFO put in its place. Apart from the rest of the
// cache, so verifying a cached package needs nothing of the records.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quendari::update {

// Nothing when the file does not exist. Only a regular file is read: a link,
// folder or FIFO in its place is refused without being opened for long.
Result<std::optional<std::string>> read_update_cache_file(const std::filesystem::path& path, std::uint64_t limit);
// The same, handing the bytes on piece by piece; false when the file does not
// exist.
Result<bool> stream_update_cache_file(const std::filesystem::path& path, std::uint64_t limit,
                                      const std::function<void(std::string_view)>& take);

}  // namespace quendari::update
