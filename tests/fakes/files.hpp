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

// The checkout the tests belong to: QUENDARI_SOURCE_DIR, which ctest sets, or
// the working folder. Never __FILE__: the compiler cache may make it relative.
std::filesystem::path source_dir();

}  // namespace quendari::fakes
