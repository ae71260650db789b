/*
 * Compresses bytes held in memory into a gzip file that must not exist yet. An outer loop feeds
 * input slices to zlib and an inner loop drains its output block by block to the descriptor.
 * Success is reported only after the stream has ended and the file has been synced and closed
 * without error.
 */
#include "formats/gzip_file_writer.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <string>

#include "core/system_error.hpp"
#include "formats/buffered_file_writer.hpp"
#include "formats/file_reading.hpp"

namespace quendari::formats {
namespace {

constexpr std::size_t kOutBlock = 256 * 1024;
constexpr int kGzipWindowBits = 31;  // 15-bit window with the gzip header and trailer
constexpr int kMemLevel = 8;

std::string zlib_text(const z_stream& stream, int code) {
  return stream.msg ? std::string(stream.msg) : std::string(zError(code));
}

// Ties the zlib state to a scope, so every early return releases it; ready_ keeps the destructor
// from ending a stream that was never set up.
class Deflater {
 public:
  ~Deflater() {
    if (ready_) deflateEnd(&stream_);
  }
  Status init(int level) {
    const int code = deflateInit2(&stream_, level, Z_DEFLATED, kGzipWindowBits, kMemLevel, Z_DEFAULT_STRATEGY);
    if (code != Z_OK) return fail(zlib_text(stream_, code));
    ready_ = true;
    return ok();
  }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

}  // namespace

Status write_new_gzip_file(const std::filesystem::path& path, std::string_view bytes, int level) {
  Deflater deflater;
  // Runs before the file is created, so a rejected level leaves no file behind.
  Q_TRY(deflater.init(level));
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!fd.valid()) return fail(last_system_error());

  auto out = std::make_unique_for_overwrite<unsigned char[]>(kOutBlock);
  z_stream& z = deflater.stream();
  auto* next = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  int code = Z_OK;
  do {
    // zlib counts input in 32-bit units; hand it at most 1 GiB at a time.
    const std::size_t take = std::min<std::size_t>(left, std::size_t{1} << 30);
    z.next_in = const_cast<Bytef*>(next);
    z.avail_in = static_cast<uInt>(take);
    // Only the last slice finishes the stream: 3 GiB goes as two plain slices and one finishing
    // slice. Empty input finishes at once and still yields a complete gzip file.
    const int flush = take == left ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = out.get();
      z.avail_out = static_cast<uInt>(kOutBlock);
      code = deflate(&z, flush);
      if (code == Z_STREAM_ERROR) return fail(zlib_text(z, code));
      Q_TRY(write_all_bytes(fd.get(), std::string_view(reinterpret_cast<const char*>(out.get()), kOutBlock - z.avail_out)));
    } while (z.avail_out == 0);
    next += take;
    left -= take;
  } while (left > 0);
  if (code != Z_STREAM_END) return fail(zlib_text(z, code));
  if (::fsync(fd.get()) != 0) return fail(last_system_error());
  // Released first so that the close error can be checked and the destructor does not close the
  // descriptor again.
  const int raw = fd.release();
  if (::close(raw) != 0) return fail(last_system_error());
  return ok();
}

}  // namespace quendari::formats
