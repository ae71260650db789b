#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quendari::net {

// SHA-1 of the file's content as 40 lower-case hex characters, read in 64 KiB
// blocks; the system error text when it cannot be opened or read. Blocking.
Result<std::string> sha1_file_hex(const std::filesystem::path& path);

// SHA-1 computed piece by piece while a body streams in.
class Sha1Stream {
 public:
  Sha1Stream();
  ~Sha1Stream();
  Sha1Stream(const Sha1Stream&) = delete;
  Sha1Stream& operator=(const Sha1Stream&) = delete;
  void update(std::string_view bytes);
  std::string hex();  // ends the computation

 private:
  void* context_;
};

}  // namespace quendari::net
