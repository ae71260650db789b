#pragma once
// A fresh folder under the system temp folder (mode 0700, its real path),
// removed with the object. The one scratch folder every test uses.
#include <filesystem>

namespace quendari::fakes {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rest) const { return path_ / rest; }

 private:
  std::filesystem::path path_;
};

}  // namespace quendari::fakes
