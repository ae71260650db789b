/*
 * Reads and writes whole files byte for byte and finds the source tree, through an environment
 * variable or else the working directory.
 */
#include "tests/fakes/files.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace quendari::fakes {

std::string read_file(const std::filesystem::path& path) {
  // A file that cannot be opened reads as an empty string, just like an empty one.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::filesystem::path source_dir() {
  const char* dir = std::getenv("QUENDARI_SOURCE_DIR");
  return dir ? std::filesystem::path(dir) : std::filesystem::current_path();
}

}  // namespace quendari::fakes
