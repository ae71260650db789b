/*
 * Builds a one-entry encrypted archive by handing libzip a callback that supplies the file's bytes
 * on demand. The setup calls only register the entry and its options; reading, checking,
 * compressing and encrypting happen inside zip_close. The callback's state and the caller's source
 * must therefore stay alive until the archive is closed or discarded. A read or check failure is
 * kept in that state and surfaces when zip_close fails.
 */
#include "formats/aes_zip_entry.hpp"

#include <zip.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/system_error.hpp"
#include "formats/file_reading.hpp"

namespace quendari::formats {
namespace {

constexpr zip_uint16_t kAesDosDate1980 = 0x21;  // 1980-01-01

// State shared by the callback's commands. Bytes from block_given up to block_used are read and
// checked but not yet handed over, and offset is the file position of the next read.
struct SourceState {
  const AesEntrySource* source = nullptr;
  std::vector<char> block = std::vector<char>(kAesEntryBlock);
  std::size_t block_used = 0;
  std::size_t block_given = 0;
  std::uint64_t offset = 0;
  bool at_end = false;
  zip_error_t error{};
  std::optional<std::string> failure;  // our own message, preferred over the library's

  zip_int64_t refuse(std::string message) {
    failure = std::move(message);
    zip_error_set(&error, ZIP_ER_READ, 0);
    return -1;
  }

  // The next block from the file, through the caller's check.
  zip_int64_t fill() {
    auto got = read_at(source->fd, block.data(), block.size(), offset);
    if (!got) return refuse(std::move(got.error()));
    block_used = *got;
    block_given = 0;
    offset += *got;
    // Zero bytes mean the end of the file, whatever size was announced; at_end then stops further
    // reads.
    if (*got == 0) {
      at_end = true;
      return 0;
    }
    // The check runs before libzip gets any byte of the block, so a refused block never enters the
    // archive.
    if (auto checked = source->on_block(std::string_view(block.data(), *got)); !checked) {
      return refuse(std::move(checked.error()));
    }
    return static_cast<zip_int64_t>(*got);
  }

  zip_int64_t read(void* data, zip_uint64_t length) {
    // Refills only once the block is used up. If libzip asks for 8 KiB at a time, eight reads
    // drain one full 64 KiB block, and on_block still sees it once. At the end n is 0, which tells
    // libzip the data is over.
    if (block_given == block_used && !at_end) {
      if (zip_int64_t filled = fill(); filled < 0) return filled;
    }
    const std::size_t n = std::min<std::size_t>(length, block_used - block_given);
    std::memcpy(data, block.data() + block_given, n);
    block_given += n;
    return static_cast<zip_int64_t>(n);
  }
};

zip_int64_t source_callback(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* state = static_cast<SourceState*>(user);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      // Opening again starts from the first byte, so on_block would see the blocks anew.
      state->offset = 0;
      state->block_used = state->block_given = 0;
      state->at_end = false;
      return 0;
    case ZIP_SOURCE_READ: return state->read(data, length);
    // The descriptor belongs to the caller and stays open.
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = state->source->size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&state->error, data, length);
    // Nothing to release: the state is a local variable of write_aes_zip_entry.
    case ZIP_SOURCE_FREE: return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&state->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

std::string library_text(zip_error_t* error) { return zip_error_strerror(error); }

}  // namespace

Status write_aes_zip_entry(const std::filesystem::path& path, std::string_view entry_name, std::string_view password,
                           const AesEntrySource& source) {
  int open_error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &open_error);
  if (archive == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, open_error);
    std::string text = library_text(&error);
    zip_error_fini(&error);
    return fail(std::move(text));
  }
  SourceState state;
  state.source = &source;
  zip_error_init(&state.error);
  // The archive goes first because its source still points at the state. The text is an owned
  // string, made before the discard destroys the archive's error.
  auto abandon = [&](std::string text) -> Status {
    zip_discard(archive);
    zip_error_fini(&state.error);
    return fail(std::move(text));
  };

  zip_source_t* entry_source = zip_source_function(archive, source_callback, &state);
  if (entry_source == nullptr) return abandon(library_text(zip_get_error(archive)));
  // libzip expects a terminated string, which a string_view does not guarantee; the same holds for
  // the password below.
  const std::string name(entry_name);
  const zip_int64_t index = zip_file_add(archive, name.c_str(), entry_source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // libzip takes over the source only when the add succeeds; after a failure it must be freed
    // here.
    zip_source_free(entry_source);
    return abandon(library_text(zip_get_error(archive)));
  }
  const auto at = static_cast<zip_uint64_t>(index);
  const std::string secret(password);
  // The chain stops at the first failing call, so the archive's error describes that call.
  if (zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, 9) != 0 ||
      zip_file_set_encryption(archive, at, ZIP_EM_AES_256, secret.c_str()) != 0 ||
      zip_file_set_dostime(archive, at, 0, kAesDosDate1980, 0) != 0) {
    return abandon(library_text(zip_get_error(archive)));
  }
  // A failed zip_close leaves the archive open, so abandon must still discard it.
  if (zip_close(archive) != 0) {
    std::string text = state.failure ? *state.failure : library_text(zip_get_error(archive));
    return abandon(std::move(text));
  }
  zip_error_fini(&state.error);
  return ok();
}

}  // namespace quendari::formats
