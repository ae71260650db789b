#pragma once
// Starts writing a large file's dirty pages to disk while it is still being
// written, so the final sync has little left to wait for. Advice only: it
// never fails and never waits for the disk.
#include <cstdint>
#include <string_view>

#include "core/result.hpp"

namespace quendari::platform {

class EarlyWriteback {
 public:
  // Pages are handed to the disk every `step` bytes written.
  explicit EarlyWriteback(std::uint64_t step = 8 * 1024 * 1024) : step_(step) {}

  // `fd` has just had `bytes` more appended.
  void wrote(int fd, std::uint64_t bytes);

  // Appends all of `bytes` to `fd` (retrying short and interrupted writes) and
  // notes them; a failure answers the system error text.
  Status write_all(int fd, std::string_view bytes);

 private:
  std::uint64_t step_;
  std::uint64_t written_ = 0;
  std::uint64_t started_ = 0;  // bytes already handed to the disk
};

}  // namespace quendari::platform
