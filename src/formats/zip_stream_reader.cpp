/*
 * Gives access to a libzip archive by entry index and passes decompressed data to a callback in
 * blocks of up to 64 KiB. open obtains a descriptor and leaves the rest to open_descriptor, which
 * builds the Handle that the other methods work through. A reader that has been moved from holds
 * no Handle, so these methods must not be called on it.
 */
#include "formats/zip_stream_reader.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <array>

#include "core/system_error.hpp"
#include "formats/file_reading.hpp"
#include "formats/zip_archive.hpp"

namespace quendari::formats {

// Members are initialised in declaration order, and zip is fetched from the archive member after
// the move, so archive has to stay declared first. zip is borrowed and not closed here.
struct ZipStreamReader::Handle {
  explicit Handle(ZipArchive opened) : archive(std::move(opened)), zip(archive.native()) {}
  ZipArchive archive;
  zip_t* zip;
};

namespace {

// Closes the entry on every way out of stream, including an early return when the sink fails.
struct StreamEntryFile {
  zip_file_t* file = nullptr;
  ~StreamEntryFile() {
    if (file) zip_fclose(file);
  }
};

}  // namespace

ZipStreamReader::ZipStreamReader(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
ZipStreamReader::ZipStreamReader(ZipStreamReader&&) noexcept = default;
ZipStreamReader& ZipStreamReader::operator=(ZipStreamReader&&) noexcept = default;
ZipStreamReader::~ZipStreamReader() = default;

// Both forms hold the archive to the limits of the guarded reader (entries,
// directory size, one disk), and only a regular file is read.
Result<ZipStreamReader> ZipStreamReader::open(const std::filesystem::path& archive) {
  // O_NONBLOCK lets the open of a FIFO return at once instead of waiting for a writer.
  UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return fail(last_system_error());
  return open_descriptor(fd.get());
}

Result<ZipStreamReader> ZipStreamReader::open_descriptor(int fd) {
  auto opened = open_zip_descriptor(fd);
  if (!opened) return fail(std::move(opened.error()));
  return ZipStreamReader(std::make_unique<Handle>(std::move(*opened)));
}

std::uint64_t ZipStreamReader::entry_count() const {
  const zip_int64_t n = zip_get_num_entries(handle_->zip, 0);
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

Result<ZipStreamEntry> ZipStreamReader::entry(std::uint64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(handle_->zip, index, ZIP_FL_ENC_RAW, &st) != 0) return fail(zip_strerror(handle_->zip));
  ZipStreamEntry info;
  const char* name = zip_get_name(handle_->zip, index, ZIP_FL_ENC_RAW);
  if (!name) return fail(zip_strerror(handle_->zip));
  info.name = name;
  // A size libzip does not know is reported as 0, the same as an empty entry.
  info.size = (st.valid & ZIP_STAT_SIZE) ? static_cast<std::uint64_t>(st.size) : 0;
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(handle_->zip, index, 0, &system, &attributes) == 0 &&
      system == ZIP_OPSYS_UNIX)
    info.unix_mode = attributes >> 16;
  return info;
}

std::optional<std::uint64_t> ZipStreamReader::locate(std::string_view name) const {
  // c_str() would cut the name at a NUL, so "b.bin\0x" would wrongly find "b.bin".
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string terminated(name);
  const zip_int64_t index = zip_name_locate(handle_->zip, terminated.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return std::nullopt;
  return static_cast<std::uint64_t>(index);
}

Status ZipStreamReader::stream(std::uint64_t index, std::uint64_t max_bytes, Overrun overrun,
                          std::string_view overrun_message,
                          const std::function<Status(std::string_view block)>& sink) const {
  StreamEntryFile entry{zip_fopen_index(handle_->zip, index, 0)};
  if (!entry.file) return fail(zip_strerror(handle_->zip));
  std::array<char, 65536> block{};
  std::uint64_t total = 0;
  while (true) {
    const zip_int64_t got = zip_fread(entry.file, block.data(), block.size());
    if (got < 0) return fail(zip_error_strerror(zip_file_get_error(entry.file)));
    if (got == 0) return ok();
    auto count = static_cast<std::uint64_t>(got);
    // With 200000 bytes of data, a limit of 199999 and full blocks, three blocks bring total to
    // 196608; the fourth would reach 200000, so refuse withholds it whole, while truncate passes
    // on its first 3391 bytes.
    if (total + count > max_bytes) {
      if (overrun == Overrun::refuse) return fail(std::string(overrun_message));
      count = max_bytes - total;
    }
    total += count;
    if (count > 0) Q_TRY(sink(std::string_view(block.data(), static_cast<std::size_t>(count))));
    // Only truncate may stop here. Under refuse the loop reads on, since data exactly at the limit
    // is fine but one more byte must be noticed.
    if (total == max_bytes && overrun == Overrun::truncate) return ok();
  }
}

}  // namespace quendari::formats
