#pragma once
// Text written through a fixed buffer straight onto a descriptor: the model
// files are streamed in small pieces, so every piece must cost no call.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "core/result.hpp"
#include "formats/file_reading.hpp"

namespace quendari::formats {

class BufferedFileWriter {
 public:
  static constexpr std::size_t kDefaultBuffer = 8 * 1024;

  // Creates the file or truncates an existing one.
  static Result<BufferedFileWriter> create(const std::filesystem::path& path, std::size_t buffer = kDefaultBuffer);

  Status write(std::string_view text) {
    if (text.size() <= capacity_ - used_) {
      std::copy(text.begin(), text.end(), buffer_.get() + used_);
      used_ += text.size();
      return ok();
    }
    return write_slow(text);
  }
  // A number in plain decimal.
  Status write_decimal(std::uint64_t value);
  // Writes out what the buffer holds.
  Status flush();

 private:
  BufferedFileWriter(UniqueFd fd, std::size_t capacity);
  Status write_slow(std::string_view text);

  UniqueFd fd_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
};

// All bytes onto the descriptor, retrying short and interrupted writes.
Status write_all_bytes(int fd, std::string_view bytes);

}  // namespace quendari::formats
