#pragma once
// Reading the small files of skins and the skin agent without ever following a
// link or blocking on a FIFO, socket or device left where a file belongs.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quendari::accounts {

// What a caller answers when the read fails: `error_prefix` + the system's
// error text when the entry cannot be examined or read, `refused` when it is
// a link, a folder, another special file or larger than `max_bytes`.
struct FileReadTexts {
  std::string_view error_prefix;
  std::string_view refused;
};

Result<std::string> read_bounded_regular_file(const std::filesystem::path& path, std::size_t max_bytes,
                                              const FileReadTexts& texts);

// Whether the entry itself (links not followed) is a regular file.
bool is_regular_entry(const std::filesystem::path& path);
// Whether anything, even a dangling link, exists at the path.
bool entry_exists(const std::filesystem::path& path);

}  // namespace quendari::accounts
