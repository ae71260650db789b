#pragma once
// Whole-file reads and writes for tests: bytes in, bytes out, no text-mode
// translation. A file that cannot be read reads as empty.
#include <filesystem>
#include <string>
#include <string_view>

namespace quendari::fakes {

std::string read_file(const std::filesystem::path& path);

// Creates the file (and its folder) or truncates it.
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace quendari::fakes
