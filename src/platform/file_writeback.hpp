#pragma once
// Starts writing a large file's dirty pages to disk while it is still being
// written, so the final sync has little left to wait for. Advice only: it
// never fails and never waits for the disk.
#include <cstdint>

namespace quendari::platform {

class EarlyWriteback {
 public:
  // Pages are handed to the disk every `step` bytes written.
  explicit EarlyWriteback(std::uint64_t step = 8 * 1024 * 1024) : step_(step) {}

  // `fd` has just had `bytes` more appended.
  void wrote(int fd, std::uint64_t bytes);

 private:
  std::uint64_t step_;
  std::uint64_t written_ = 0;
  std::uint64_t started_ = 0;  // bytes already handed to the disk
};

}  // namespace quendari::platform
