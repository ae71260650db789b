/*
 * Unpacks native archives into one folder while keeping each write inside it. An entry passes two
 * gates: its name is split into components by enclosed_name, then the folders are opened one at a
 * time relative to the parent's descriptor, with links refused at each step. Archives are handled
 * in list order, so a later one overwrites files of the same name. The first error ends the work,
 * and what was written before it stays on disk.
 */
#include "launch/natives.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>

#include "core/system_error.hpp"
#include "formats/buffered_file_writer.hpp"
#include "formats/zip_stream_reader.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::launch {

namespace {

// Owns one descriptor and closes it on destruction. The move operations rule out copying, so two
// owners never close the same number; -1 means nothing is held.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd = o.fd;
      o.fd = -1;
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// A link where a folder or file is to be written is the archive's (or a
// planted) attempt to write elsewhere; anything else is the system's error.
std::string open_failure(int dir, const std::string& name, int error) {
  struct stat st{};
  // The error number alone is not enough: opening a link with O_DIRECTORY may report ENOTDIR
  // instead of ELOOP, so the entry itself is looked at too.
  if (error == ELOOP || (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)))
    return kNativesUnsafe;
  return system_error_text(error);
}

// Opens (making it when missing) one folder below `dir`, never through a link.
Result<Fd> open_child_folder(int dir, const std::string& name) {
  // EEXIST also covers a file or link under this name; the open below then rejects both.
  if (::mkdirat(dir, name.c_str(), 0755) != 0 && errno != EEXIST) return fail(last_system_error());
  Fd child(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (child.fd < 0) return fail(open_failure(dir, name, errno));
  return child;
}

// Walks from the natives folder down to the entry's parent, then writes the last component there.
// `parts` must not be empty; extract_archive skips such entries. The `natives` descriptor is
// borrowed and stays open for the next entry.
Status extract_entry(const formats::ZipStreamReader& archive, std::uint64_t index, int natives,
                     const std::vector<std::string>& parts) {
  Fd owned;
  int dir = natives;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto next = open_child_folder(dir, parts[i]);
    if (!next) return fail(next.error());
    // The child is already open here, so closing its parent through this assignment is harmless.
    owned = std::move(*next);
    dir = owned.fd;
  }
  const std::string& leaf = parts.back();
  // Non-blocking so a FIFO planted under the name cannot stall the launch.
  Fd out(::openat(dir, leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
  if (out.fd < 0) return fail(open_failure(dir, leaf, errno));
  struct stat st{};
  if (::fstat(out.fd, &st) != 0) return fail(last_system_error());
  // A device, or a FIFO that has a reader, can open without an error, so the type is checked on
  // the open descriptor.
  if (!S_ISREG(st.st_mode)) return fail(kNativesUnsafe);
  // The limit applies again to the bytes actually unpacked, because the size tested by
  // extract_archive is only what the archive declares.
  return archive.stream(index, kNativeEntryMaxBytes, formats::ZipStreamReader::Overrun::refuse, kNativesUnsafe,
                        [&](std::string_view block) { return formats::write_all_bytes(out.fd, block); });
}

Status extract_archive(const std::filesystem::path& path, int natives) {
  auto archive = formats::ZipStreamReader::open(path);
  if (!archive) return fail(archive.error());
  const std::uint64_t count = archive->entry_count();
  for (std::uint64_t index = 0; index < count; ++index) {
    auto info = archive->entry(index);
    if (!info) return fail(info.error());
    auto parts = enclosed_name(info->name);
    // Names are checked before anything is skipped, so even a folder entry or META-INF name that
    // climbs out fails the archive.
    if (!parts) return fail(kNativesUnsafePath);
    const bool directory = info->name.ends_with('/') || info->name.ends_with('\\');
    // Folder entries are not created on their own; extract_entry makes the folders that a file
    // needs. META-INF is matched by exact case and only as the first component.
    if (directory || parts->empty() || (*parts)[0] == "META-INF") continue;
    if (info->size > kNativeEntryMaxBytes) return fail(kNativesUnsafe);
    // The top four mode bits hold the file type, and 0xA000 is a symbolic link: 0120777 masks to
    // exactly that.
    if (info->unix_mode && (*info->unix_mode & 0xF000u) == 0xA000u) return fail(kNativesUnsafe);
    Q_TRY(extract_entry(*archive, index, natives, *parts));
  }
  return ok();
}

}  // namespace

std::optional<std::vector<std::string>> enclosed_name(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  if (name.starts_with('/') || name.starts_with('\\')) return std::nullopt;
  // A drive prefix ("C:") makes the name absolute or drive-relative elsewhere.
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  // After a trailing separator `start` equals the size; the part is then empty and the loop ends.
  // For "a/../b.so" the list goes from "a" to empty to "b.so".
  while (start <= name.size()) {
    const auto end = name.find_first_of("/\\", start);
    const std::string_view part = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == "..") {
      // Climbing is judged at each step, so "../a/b" is refused although it names more folders
      // than it leaves.
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

Status extract_natives(const std::vector<std::filesystem::path>& archives, const std::filesystem::path& natives_dir) {
  std::error_code ec;
  std::filesystem::create_directories(natives_dir, ec);
  if (ec) return fail(system_error_text(ec.value()));
  // Everything below is written relative to this descriptor, so a link
  // planted in the folder is met (and refused) rather than followed.
  Fd natives(::open(natives_dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (natives.fd < 0) return fail(errno == ELOOP ? std::string(kNativesUnsafe) : last_system_error());
  for (const auto& archive : archives) Q_TRY(extract_archive(archive, natives.fd));
  return ok();
}

std::future<Status> spawn_natives_extraction(std::vector<std::filesystem::path> archives,
                                             std::filesystem::path natives_dir) {
  // A promise cannot be copied; holding it by shared pointer keeps the closure copyable and the
  // promise alive until the worker answers.
  auto promise = std::make_shared<std::promise<Status>>();
  auto future = promise->get_future();
  runtime::spawn_blocking([promise, archives = std::move(archives), natives_dir = std::move(natives_dir)] {
    promise->set_value(extract_natives(archives, natives_dir));
  });
  return future;
}

bool launch_files_present(const std::vector<std::filesystem::path>& class_path,
                          const std::vector<std::filesystem::path>& native_archives) {
  for (const auto* list : {&class_path, &native_archives}) {
    for (const auto& path : *list) {
      std::error_code ec;
      // A path that cannot be examined counts as missing, and so does a link whose target is gone.
      // Two empty lists count as present.
      if (!std::filesystem::exists(path, ec)) return false;
    }
  }
  return true;
}

}  // namespace quendari::launch
