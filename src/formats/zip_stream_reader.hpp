#pragma once
// A ZIP archive read entry by entry: names, sizes and Unix modes as the
// central directory records them, and entry data streamed in blocks with a
// byte limit that holds whatever the directory claims. For archives that are
// unpacked (native libraries) or opened from a descriptor already checked by
// the caller (an agent JAR the user picked).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quendari::formats {

struct ZipStreamEntry {
  std::string name;                       // the stored bytes
  std::uint64_t size = 0;                 // uncompressed, as recorded
  std::optional<std::uint32_t> unix_mode; // when made on a Unix system
};

class ZipStreamReader {
 public:
  // The text of libzip's error on failure.
  static Result<ZipStreamReader> open(const std::filesystem::path& archive);
  // Reads through a descriptor of the caller; it stays the caller's to close.
  static Result<ZipStreamReader> open_descriptor(int fd);

  ZipStreamReader(ZipStreamReader&&) noexcept;
  ZipStreamReader& operator=(ZipStreamReader&&) noexcept;
  ~ZipStreamReader();

  std::uint64_t entry_count() const;
  Result<ZipStreamEntry> entry(std::uint64_t index) const;
  // The index of the entry named exactly `name`.
  std::optional<std::uint64_t> locate(std::string_view name) const;

  // What happens when an entry's data passes the limit.
  enum class Overrun { refuse, truncate };
  // Hands the entry's decompressed bytes to `sink` block by block. With
  // `refuse`, data longer than `max_bytes` fails with `overrun_message`
  // before a byte beyond the limit reaches the sink; with `truncate`, reading
  // stops at the limit.
  Status stream(std::uint64_t index, std::uint64_t max_bytes, Overrun overrun, std::string_view overrun_message,
                const std::function<Status(std::string_view block)>& sink) const;

 private:
  struct Handle;
  explicit ZipStreamReader(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

}  // namespace quendari::formats
