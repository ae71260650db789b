#pragma once
// A fresh folder under the system temp folder, removed with the object.
#include <filesystem>
#include <system_error>

#include "core/uuid.hpp"

namespace quendari::fakes {

class TempDir {
 public:
  TempDir() : path_(std::filesystem::temp_directory_path() / ("quendari-test-" + new_uuid_v4())) {
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rest) const { return path_ / rest; }

 private:
  std::filesystem::path path_;
};

}  // namespace quendari::fakes
