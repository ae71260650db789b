#pragma once
// The fuzz input as an open file (a memfd), for readers that take files.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace quendari::fuzz {

class MemfdInput {
 public:
  MemfdInput(const std::uint8_t* data, std::size_t size) : fd_(memfd_create("fuzz-input", MFD_CLOEXEC)) {
    if (fd_ >= 0 && ::write(fd_, data, size) != static_cast<ssize_t>(size)) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~MemfdInput() {
    if (fd_ >= 0) ::close(fd_);
  }
  MemfdInput(const MemfdInput&) = delete;
  MemfdInput& operator=(const MemfdInput&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace quendari::fuzz
