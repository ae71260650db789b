#pragma once
// SHA-1 and SHA-512 of a pack file, fed while it streams in.
#include <string>
#include <string_view>

namespace quendari::import {

class PackFileDigests {
 public:
  PackFileDigests();
  ~PackFileDigests();
  PackFileDigests(const PackFileDigests&) = delete;
  PackFileDigests& operator=(const PackFileDigests&) = delete;

  void update(std::string_view bytes);
  // Lower-case hexadecimal; each ends its computation.
  std::string sha1_hex();
  std::string sha512_hex();

 private:
  void* sha1_;
  void* sha512_;
};

}  // namespace quendari::import
