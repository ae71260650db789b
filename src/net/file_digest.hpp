#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quendari::net {

// SHA-1 of the file's content as 40 lower-case hex characters, read in 64 KiB
// blocks; the system error text when it cannot be opened or read. Blocking.
Result<std::string> sha1_file_hex(const std::filesystem::path& path);

// A digest computed piece by piece while a body or file streams in.
class DigestStream {
 public:
  enum class Algorithm { sha1, sha256 };
  explicit DigestStream(Algorithm algorithm);
  ~DigestStream();
  DigestStream(const DigestStream&) = delete;
  DigestStream& operator=(const DigestStream&) = delete;
  void update(std::string_view bytes);
  std::string hex();  // ends the computation

 private:
  void* context_;
};

class Sha1Stream : public DigestStream {
 public:
  Sha1Stream() : DigestStream(Algorithm::sha1) {}
};

class Sha256Stream : public DigestStream {
 public:
  Sha256Stream() : DigestStream(Algorithm::sha256) {}
};

}  // namespace quendari::net
