/*
 * Finds a version's file below a root and reads record files within fixed limits.
 * version_file_path tries the expected name first and searches the version folder only when no
 * regular file has it; for records, the search opens each match through read_record_bytes and
 * parse_version_record to see whether it is one. Paths are confined to the root before they are
 * used. A missing or oversized record is a result of its own, while other read failures are
 * errors.
 */
#include "install/version_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include <fmt/format.h>

#include "core/system_error.hpp"
#include "core/utf8.hpp"
#include "core/json_depth.hpp"
#include "state/file_safety.hpp"

namespace quendari::install {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Owns one descriptor and closes it on every return path; copying is off because two owners would
// close it twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// One of the three members with the right type is enough, so a partial record that has only
// patches also counts.
bool looks_like_record(const json& value) {
  if (!value.is_object()) return false;
  const auto main_class = value.find("mainClass");
  const auto libraries = value.find("libraries");
  const auto patches = value.find("patches");
  return (main_class != value.end() && main_class->is_string()) ||
         (libraries != value.end() && libraries->is_array()) || (patches != value.end() && patches->is_array());
}

// Whether a file found under another name is the version's `ext` file. Read
// failures end the search; a stray file that is no record is passed over.
Result<bool> is_candidate(const fs::path& file, std::string_view ext) {
  // Other extensions are accepted by name alone; their content is not opened.
  if (ext != "json") return true;
  auto bytes = read_record_bytes(file);
  if (!bytes) return fail(std::move(bytes.error()));
  // The file was listed a moment ago, so its absence now is an error rather than a reason to pass
  // over it.
  if (bytes->kind == RecordBytes::Kind::missing) return fail(system_error_text(ENOENT));
  if (bytes->kind == RecordBytes::Kind::too_large) return false;
  const auto parsed = parse_version_record(bytes->bytes);
  return parsed && looks_like_record(*parsed);
}

}  // namespace

Result<RecordBytes> read_record_bytes(const fs::path& file) {
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    // ENOTDIR means that a parent in the path is not a folder, so the file cannot exist either.
    if (errno == ENOENT || errno == ENOTDIR) return RecordBytes{RecordBytes::Kind::missing, {}};
    return fail(last_system_error());
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(last_system_error());
  if (!S_ISREG(st.st_mode)) return fail(system_error_text(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
  if (static_cast<std::uint64_t>(st.st_size) > kMaxVersionRecordBytes) {
    return RecordBytes{RecordBytes::Kind::too_large, {}};
  }
  // Read to the end with the limit, not to the size seen: a file that grows
  // meanwhile is still refused past the limit.
  RecordBytes out;
  // The spare byte lets the end be seen without growing: a 100-byte file gets 101 bytes, one read
  // can fill 100 and the next returns 0.
  out.bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t filled = 0;
  while (true) {
    if (filled == out.bytes.size()) {
      if (filled > kMaxVersionRecordBytes) return RecordBytes{RecordBytes::Kind::too_large, {}};
      // Growth stops one byte past the limit, so a buffer filled to that size proves the file too
      // large. A full 101-byte buffer grows to 4298.
      out.bytes.resize(std::min<std::size_t>(filled * 2 + 4096, kMaxVersionRecordBytes + 1));
    }
    const ssize_t got = ::read(fd.get(), out.bytes.data() + filled, out.bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(last_system_error());
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > kMaxVersionRecordBytes) return RecordBytes{RecordBytes::Kind::too_large, {}};
  out.bytes.resize(filled);
  return out;
}

Result<json> parse_version_record(std::string_view text) {
  // Writing a value out recurses once per level; refuse absurd nesting before
  // it can overflow the stack of whoever writes the record later.
  if (json_nesting_depth(text) > MAX_JSON_DEPTH) return fail(kVersionRecordDamaged);
  // With exceptions off, bad text gives a discarded value instead of a throw.
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded()) return fail(kVersionRecordDamaged);
  return value;
}

Result<fs::path> version_file_path(const fs::path& root, std::string_view id, std::string_view ext) {
  if (!state::is_valid_version_id(id)) return fail("版本 ID 不合法。");
  auto expected = state::confine_relative_path(root, fmt::format("versions/{}/{}.{}", id, id, ext));
  if (!expected) return expected;
  std::error_code ec;
  // The status is that of the name itself, so a symbolic link here does not count as regular and
  // leads to the search.
  if (fs::symlink_status(*expected, ec).type() == fs::file_type::regular) return expected;

  auto folder = state::confine_relative_path(root, fmt::format("versions/{}", id));
  if (!folder) return fail(std::move(folder.error()));
  // Without a real folder there is nothing to search; the expected path is returned and may not
  // exist.
  if (!fs::is_directory(fs::symlink_status(*folder, ec))) return expected;

  fs::directory_iterator entries(*folder, ec);
  if (ec) return fail(system_error_text(ec.value()));
  const std::string wanted_extension = fmt::format(".{}", ext);
  std::optional<fs::path> found;
  std::size_t examined = 0;
  for (; entries != fs::directory_iterator(); entries.increment(ec)) {
    if (ec) return fail(system_error_text(ec.value()));
    // Entries are counted before any filter, so unrelated files use up the limit as well.
    if (++examined > kMaxVersionFolderEntries) break;
    const auto kind = entries->symlink_status(ec).type();
    if (ec) return fail(system_error_text(ec.value()));
    if (kind != fs::file_type::regular) continue;
    const std::string name = entries->path().filename().string();
    if (entries->path().extension().string() != wanted_extension || !is_valid_utf8(name)) continue;
    auto candidate = state::confine_relative_path(root, fmt::format("versions/{}/{}", id, name));
    if (!candidate) return fail(std::move(candidate.error()));
    auto accepted = is_candidate(*candidate, ext);
    if (!accepted) return fail(std::move(accepted.error()));
    if (!*accepted) continue;
    // Directory order is not fixed, so taking the first of two matches could give a different file
    // on another run.
    if (found) {
      return fail(fmt::format("版本「{}」有多个 {} 文件，无法确定核心文件，请在原启动器补全版本信息。", id, ext));
    }
    found = std::move(*candidate);
  }
  // A failed increment turns the iterator into the end one and leaves the loop, so its error is
  // picked up here.
  if (ec) return fail(system_error_text(ec.value()));
  return found ? *found : *expected;
}

}  // namespace quendari::install
