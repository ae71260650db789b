#include "tests/fakes/temp_dir.hpp"

#include <stdlib.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace quendari::fakes {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quendari-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  // The real path, so tests that compare resolved paths see the same text.
  path_ = std::filesystem::canonical(pattern);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace quendari::fakes
