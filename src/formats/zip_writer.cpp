/*
 * Produces the archive front to back: begin_entry emits a local header with placeholders, write
 * compresses data behind it, and end_entry goes back to fill in the CRC and sizes. Each entry is
 * also remembered in State, from which finish builds the central directory. Calls must run
 * begin_entry, write as often as needed, end_entry for each entry, and finish once at the end.
 * Destroying the writer earlier closes the descriptor without flushing the buffer or writing a
 * directory.
 */
#include "formats/zip_writer.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>

#include "core/system_error.hpp"

namespace quendari::formats {
namespace {

constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kWriterEndSignature = 0x06054B50;
constexpr std::uint32_t kZip64EndSignature = 0x06064B50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr std::uint16_t kVersion = 45;               // ZIP64
constexpr std::uint16_t kMadeByUnix = (3 << 8) | kVersion;
constexpr std::uint16_t kDeflate = 8;
constexpr std::uint16_t kUtf8Name = 1 << 11;
constexpr std::uint16_t kDosDate1980 = 0x0021;       // 1980-01-01, time 0
constexpr std::uint32_t kRegularFileMode = 0100644;
constexpr std::uint32_t kMax32 = 0xFFFFFFFF;
constexpr std::size_t kOutputBuffer = 256 * 1024;

// Appends the low n bytes of v, lowest first, as ZIP stores numbers: kLocalSignature becomes 50 4B
// 03 04. Higher bytes are dropped silently, so callers must keep v within n bytes.
void le(std::string& out, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

bool plain_ascii(std::string_view name) {
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// What the central directory needs to know about an entry. offset is where its local header
// starts, not its data.
struct Entry {
  std::string name;
  std::uint16_t flags = 0;
  std::uint64_t offset = 0;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  std::uint64_t compressed = 0;
};

}  // namespace

struct ZipWriter::State {
  int fd = -1;
  std::uint64_t offset = 0;  // bytes handed to the file so far (buffer included)
  std::string buffer;
  std::vector<Entry> entries;
  bool in_entry = false;
  z_stream z{};
  bool z_ready = false;

  // z_ready guards deflateEnd against a stream that was never initialised, and fd is -1 when the
  // open failed or finish has already closed it.
  ~State() {
    if (z_ready) deflateEnd(&z);
    if (fd >= 0) ::close(fd);
  }

  // write may accept fewer bytes than asked, so the loop continues from done. The buffer is
  // cleared only after everything has been written.
  Status flush() {
    std::size_t done = 0;
    while (done < buffer.size()) {
      const ssize_t put = ::write(fd, buffer.data() + done, buffer.size() - done);
      if (put < 0) {
        if (errno == EINTR) continue;
        return fail(last_system_error());
      }
      done += static_cast<std::size_t>(put);
    }
    buffer.clear();
    return ok();
  }
  Status append(std::string_view bytes) {
    buffer.append(bytes);
    // Counts bytes as they enter the buffer, so offsets taken from it are right whether or not a
    // flush has happened.
    offset += bytes.size();
    if (buffer.size() >= kOutputBuffer) return flush();
    return ok();
  }
  // Overwrites bytes already emitted. The flush comes first because the target may still sit in
  // the buffer, and a later flush would then write the old bytes over the patch. pwrite leaves the
  // file position alone, so appending goes on at the end and offset stays unchanged.
  Status put_at(std::uint64_t at, const std::string& bytes) {
    Q_TRY(flush());
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t put = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return fail(last_system_error());
      }
      done += static_cast<std::size_t>(put);
    }
    return ok();
  }
  // Runs the compressor over `input` (or finishes it) and appends its output.
  Status deflate_some(std::string_view input, int mode) {
    char out[64 * 1024];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    z.avail_in = static_cast<uInt>(input.size());
    for (;;) {
      z.next_out = reinterpret_cast<Bytef*>(out);
      z.avail_out = sizeof out;
      const int rc = ::deflate(&z, mode);
      // Z_BUF_ERROR is let through: it only says that no progress was possible, and the test at
      // the end of the loop then decides.
      if (rc == Z_STREAM_ERROR) return fail(kZipWriteFailed);
      const std::size_t produced = sizeof out - z.avail_out;
      Q_TRY(append(std::string_view(out, produced)));
      // A completely filled output block may mean more is pending, so consumed input alone does
      // not end the loop. Finishing goes on until zlib reports the end of the stream.
      if (mode == Z_FINISH ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) return ok();
    }
  }
};

ZipWriter::ZipWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() = default;

Result<ZipWriter> ZipWriter::create_new(const std::filesystem::path& path) {
  auto state = std::make_unique<State>();
  state->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (state->fd < 0) return fail(last_system_error());
  // Negative window bits select raw deflate without the zlib header and trailer, which is the form
  // ZIP entries hold.
  if (deflateInit2(&state->z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return fail(kZipWriteFailed);
  state->z_ready = true;
  return ZipWriter(std::move(state));
}

std::uint64_t ZipWriter::bytes_written() const { return state_->offset; }

Status ZipWriter::begin_entry(std::string_view name) {
  auto& s = *state_;
  // The header stores the name length in two bytes, so 65535 is the longest that fits.
  if (s.in_entry || name.size() > 0xFFFF) return fail(kZipWriteFailed);
  Entry entry;
  entry.name = std::string(name);
  entry.flags = plain_ascii(name) ? 0 : kUtf8Name;
  entry.offset = s.offset;
  std::string header;
  le(header, kLocalSignature, 4);
  le(header, kVersion, 2);
  le(header, entry.flags, 2);
  le(header, kDeflate, 2);
  le(header, 0, 2);
  le(header, kDosDate1980, 2);
  le(header, 0, 4);       // CRC, written back at the end
  le(header, kMax32, 4);  // sizes live in the ZIP64 field
  le(header, kMax32, 4);
  le(header, name.size(), 2);
  // Length of the extra field below: 2 for the tag, 2 for its size and two 8-byte sizes, 20 in
  // all. end_entry relies on this layout.
  le(header, 20, 2);
  header += name;
  le(header, 0x0001, 2);  // ZIP64 extended information
  le(header, 16, 2);
  le(header, 0, 8);
  le(header, 0, 8);
  Q_TRY(s.append(header));
  // One compressor serves all entries; without the reset, the next entry would continue the
  // finished stream.
  if (deflateReset(&s.z) != Z_OK) return fail(kZipWriteFailed);
  s.entries.push_back(std::move(entry));
  s.in_entry = true;
  return ok();
}

Status ZipWriter::write(std::string_view data) {
  auto& s = *state_;
  if (!s.in_entry) return fail(kZipWriteFailed);
  auto& entry = s.entries.back();
  // zlib takes at most 4 GiB per call.
  while (!data.empty()) {
    const std::string_view piece = data.substr(0, 1u << 30);
    // The CRC is taken over the uncompressed bytes and carried from piece to piece, starting at 0.
    entry.crc = static_cast<std::uint32_t>(
        crc32_z(entry.crc, reinterpret_cast<const Bytef*>(piece.data()), piece.size()));
    entry.size += piece.size();
    Q_TRY(s.deflate_some(piece, Z_NO_FLUSH));
    data.remove_prefix(piece.size());
  }
  return ok();
}

Status ZipWriter::end_entry() {
  auto& s = *state_;
  if (!s.in_entry) return fail(kZipWriteFailed);
  auto& entry = s.entries.back();
  // 30 fixed header bytes, the name, then the 20-byte extra field. For "a.txt" at offset 0 the
  // data starts at 55.
  const std::uint64_t data_start = entry.offset + 30 + entry.name.size() + 20;
  Q_TRY(s.deflate_some({}, Z_FINISH));
  // Must follow the Z_FINISH call, which can still append output; the difference is then the exact
  // compressed length.
  entry.compressed = s.offset - data_start;
  std::string crc;
  le(crc, entry.crc, 4);
  // The CRC follows 14 bytes of signature, version, flags, method, time and date.
  Q_TRY(s.put_at(entry.offset + 14, crc));
  std::string sizes;
  le(sizes, entry.size, 8);
  le(sizes, entry.compressed, 8);
  // Skips the tag and size of the extra field. With "a.txt" at offset 0 the uncompressed size
  // lands at 39 and the compressed one at 47.
  Q_TRY(s.put_at(entry.offset + 30 + entry.name.size() + 4, sizes));
  s.in_entry = false;
  return ok();
}

Status ZipWriter::finish() {
  auto& s = *state_;
  if (s.in_entry) return fail(kZipWriteFailed);
  const std::uint64_t directory_start = s.offset;
  for (const auto& e : s.entries) {
    // ZIP64 fields only where a value does not fit, in the format's order.
    std::string extra;
    // The value 0xFFFFFFFF itself needs the long form, since in the 4-byte field it means "look in
    // the extra field". A small entry at 5 GiB gets just its offset here, 8 bytes, and an extra
    // length of 12.
    if (e.size >= kMax32) le(extra, e.size, 8);
    if (e.compressed >= kMax32) le(extra, e.compressed, 8);
    if (e.offset >= kMax32) le(extra, e.offset, 8);
    std::string record;
    le(record, kCentralSignature, 4);
    le(record, kMadeByUnix, 2);
    le(record, kVersion, 2);
    le(record, e.flags, 2);
    le(record, kDeflate, 2);
    le(record, 0, 2);
    le(record, kDosDate1980, 2);
    le(record, e.crc, 4);
    le(record, std::min<std::uint64_t>(e.compressed, kMax32), 4);
    le(record, std::min<std::uint64_t>(e.size, kMax32), 4);
    le(record, e.name.size(), 2);
    le(record, extra.empty() ? 0 : extra.size() + 4, 2);
    le(record, 0, 2);  // comment
    le(record, 0, 2);  // disk
    le(record, 0, 2);  // internal attributes
    // The upper 16 bits carry the Unix mode: 0100644 becomes 0x81A40000.
    le(record, std::uint64_t{kRegularFileMode} << 16, 4);
    le(record, std::min<std::uint64_t>(e.offset, kMax32), 4);
    record += e.name;
    if (!extra.empty()) {
      le(record, 0x0001, 2);
      le(record, extra.size(), 2);
      record += extra;
    }
    Q_TRY(s.append(record));
  }
  const std::uint64_t directory_size = s.offset - directory_start;
  const std::uint64_t count = s.entries.size();
  // A count of 0xFFFF in the plain record already means "see ZIP64", so the
  // ZIP64 records start there, not one entry later.
  const bool zip64 = count >= 0xFFFF || directory_start >= kMax32 || directory_size >= kMax32;
  std::string end;
  if (zip64) {
    const std::uint64_t record_offset = s.offset;
    le(end, kZip64EndSignature, 4);
    // Size of the rest of this record, without the signature and this field: 2+2+4+4+8+8+8+8 = 44.
    le(end, 44, 8);
    le(end, kMadeByUnix, 2);
    le(end, kVersion, 2);
    le(end, 0, 4);
    le(end, 0, 4);
    le(end, count, 8);
    le(end, count, 8);
    le(end, directory_size, 8);
    le(end, directory_start, 8);
    le(end, kZip64LocatorSignature, 4);
    le(end, 0, 4);
    // The locator points back to the ZIP64 end record, whose position was noted before anything
    // was added to end.
    le(end, record_offset, 8);
    le(end, 1, 4);
  }
  le(end, kWriterEndSignature, 4);
  le(end, 0, 2);
  le(end, 0, 2);
  le(end, zip64 ? 0xFFFF : count, 2);
  le(end, zip64 ? 0xFFFF : count, 2);
  le(end, zip64 ? kMax32 : directory_size, 4);
  le(end, zip64 ? kMax32 : directory_start, 4);
  le(end, 0, 2);
  Q_TRY(s.append(end));
  Q_TRY(s.flush());
  if (::fsync(s.fd) != 0) return fail(last_system_error());
  const int fd = s.fd;
  // Cleared before the close so the destructor cannot close the same number again, even when close
  // reports an error.
  s.fd = -1;
  if (::close(fd) != 0 && errno != EINTR) return fail(last_system_error());
  return ok();
}

}  // namespace quendari::formats
