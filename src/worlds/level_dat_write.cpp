/*
 * Encodes an NBT tree, packs it in memory and hands the finished bytes to the atomic write.
 * Nothing touches the target path until both earlier steps have succeeded, so a tree that cannot
 * be encoded leaves the old file as it was.
 */
#include "worlds/level_dat_write.hpp"

#include <zlib.h>

#include <string>

#include "formats/nbt_writer.hpp"
#include "state/file_safety.hpp"

namespace quendari::worlds {

namespace {

constexpr int kGzipWindow = 15 + 16;  // 32 KiB window, gzip wrapper

Result<std::string> gzip_level_6(const std::string& bytes) {
  z_stream stream{};
  if (const int rc = deflateInit2(&stream, 6, Z_DEFLATED, kGzipWindow, 8, Z_DEFAULT_STRATEGY); rc != Z_OK) {
    return fail(zError(rc));
  }
  // deflateBound gives the worst-case size, so one deflate call with Z_FINISH can take the whole
  // input.
  std::string packed(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(packed.data());
  stream.avail_out = static_cast<uInt>(packed.size());
  const int rc = deflate(&stream, Z_FINISH);
  // Text and count are read while the stream is open; deflateEnd then releases its state on
  // success and failure alike.
  const std::string message = stream.msg ? stream.msg : zError(rc);
  const auto written = stream.total_out;
  deflateEnd(&stream);
  if (rc != Z_STREAM_END) return fail(message);
  packed.resize(written);
  return packed;
}

}  // namespace

Result<std::string> pack_level_dat(const formats::NbtRoot& root) {
  std::string document;
  Q_TRY(formats::write_nbt_document(document, root.name, root.value));
  return gzip_level_6(document);
}

Status write_level_dat(const std::filesystem::path& path, const formats::NbtRoot& root) {
  auto packed = pack_level_dat(root);
  if (!packed) return fail(std::move(packed.error()));
  return state::write_file_atomically(path, *packed);
}

}  // namespace quendari::worlds
