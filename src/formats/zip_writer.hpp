#pragma once
// A small streaming ZIP writer for exports that any ZIP tool opens: a new file
// (never a replaced one), entries deflated at level 6 in blocks, each local
// header carrying the ZIP64 sizes field so any entry may pass 4 GiB, CRC and
// sizes written back in place (no data descriptors), made by Unix with mode
// 0100644 and the DOS date 1980-01-01 00:00.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quendari::formats {

inline constexpr const char* kZipWriteFailed = "写入 ZIP 失败";

class ZipWriter {
 public:
  // Creates `path`, which must not exist yet.
  static Result<ZipWriter> create_new(const std::filesystem::path& path);

  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) = delete;
  ZipWriter(const ZipWriter&) = delete;
  ~ZipWriter();

  // Starts an entry; names that are not plain ASCII are flagged as UTF-8.
  Status begin_entry(std::string_view name);
  // Deflates the next piece of the entry's data.
  Status write(std::string_view data);
  // Completes the entry and writes its CRC and sizes back into its header.
  Status end_entry();
  // Writes the central directory (and the ZIP64 end records when needed),
  // then flushes the file to disk.
  Status finish();

  std::uint64_t bytes_written() const;

 private:
  struct State;
  explicit ZipWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace quendari::formats
