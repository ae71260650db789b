#pragma once
// Reads single entries out of a jar or any other ZIP archive: the launcher
// only ever needs one or two small files from a game jar or a mod (a version
// file, a manifest), so this opens the archive, finds an entry by its exact
// name and reads it with a limit, never unpacking anything else. Every jar is
// held to the limits of the archives users bring (100,000 entries, 32 MiB of
// central directory), so a mod cannot make the launcher build a huge index.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quendari::formats {

class JarEntryReader {
 public:
  // Opens the archive read-only, only a regular file and never through a
  // final link or blocking on it; the text of the failure otherwise.
  static Result<JarEntryReader> open(const std::filesystem::path& archive);
  // The same from a descriptor the caller opened and checked (its offset
  // moves while the reader is used).
  static Result<JarEntryReader> open_descriptor(int fd);

  // The same for archives found in folders users fill: only a regular file
  // (no link, and never waiting on a FIFO) of at most `max_bytes` holding at
  // most `max_entries` entries.
  static Result<JarEntryReader> open_checked(const std::filesystem::path& archive, std::uint64_t max_bytes,
                                             std::uint64_t max_entries);

  JarEntryReader(JarEntryReader&&) noexcept;
  JarEntryReader& operator=(JarEntryReader&&) noexcept;
  ~JarEntryReader();

  // The uncompressed size the archive records for the entry named exactly
  // `name` (bytes compared as stored, case-sensitive); none when there is no
  // such entry.
  std::optional<std::uint64_t> entry_size(std::string_view name) const;

  // The entry's content. Refused when the recorded size is above `max_bytes`
  // or when the data turns out longer than that, so an archive that lies
  // about its sizes cannot make the reader hold more.
  Result<std::string> read_entry(std::string_view name, std::uint64_t max_bytes) const;

 private:
  struct Archive;
  explicit JarEntryReader(std::unique_ptr<Archive> archive);
  std::unique_ptr<Archive> archive_;
};

}  // namespace quendari::formats
