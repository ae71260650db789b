/*
 * Installs a pinned release of the tool under the data folder. An installed copy that still
 * matches is returned without a download. Otherwise the archive is read into memory and compared
 * with its pin, its members are unpacked into a fresh staging folder and checked again there, the
 * notices are added, and a rename puts the folder in place. Cancellation is tested between the
 * steps, and a failure while unpacking removes the staging folder.
 */
#include "multiplayer/tool_install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <set>

#include "core/digest_hex.hpp"
#include "core/system_error.hpp"
#include "core/uuid.hpp"
#include "multiplayer/terracotta_status.hpp"
#include "multiplayer/tool_files.hpp"
#include "multiplayer/tool_notices.hpp"
#include "state/file_safety.hpp"

namespace quendari::multiplayer {
namespace {

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

Status check_cancel(const runtime::CancelFlag& cancel) {
  if (runtime::is_cancelled(cancel)) return fail(kToolCancelled);
  return ok();
}

// A UUID has 36 characters; without its 4 hyphens, 32 remain.
std::string id_hex() {
  std::string id = new_uuid_v4();
  std::erase(id, '-');
  return id;
}

// A new file holding `bytes`; never replaces anything, never follows a link.
Status write_new_file(const fs::path& path, std::string_view bytes, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return fail(last_system_error());
  std::size_t done = 0;
  // write may take fewer bytes than offered, so the loop goes on from where it stopped; an
  // interrupted call is repeated.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const auto error = last_system_error();
      ::close(fd);
      return fail(error);
    }
    done += static_cast<std::size_t>(n);
  }
  // The mode asked for, whatever the process's umask took away.
  const bool flushed = ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  // Read before close, which may change errno.
  const auto error = last_system_error();
  ::close(fd);
  if (!flushed) return fail(error);
  return ok();
}

// A plain rename would replace an existing file or an empty folder at the target; with this flag
// the call fails instead.
Status rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
    return fail(last_system_error());
  return ok();
}

// The entry's path as a plain name: trailing separators dropped.
std::string entry_name(archive_entry* entry) {
  // The UTF-8 form is null when the name cannot be converted; the raw name is used then, and an
  // entry without either gets an empty name.
  const char* utf8 = archive_entry_pathname_utf8(entry);
  std::string name = utf8 ? utf8 : (archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "");
  while (name.size() > 1 && name.ends_with('/')) name.pop_back();
  return name;
}

std::string reader_error(archive* reader) {
  const char* text = archive_error_string(reader);
  return text ? text : "archive error";
}

Status unpack_members(std::string_view archive_bytes, const runtime::CancelFlag& cancel,
                      const TerracottaRelease& release, const fs::path& staging) {
  // The reader works directly on the caller's bytes, which must outlive it. The smart pointer
  // frees it on each early return.
  std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), &archive_read_free);
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_memory(reader.get(), archive_bytes.data(), archive_bytes.size()) != ARCHIVE_OK)
    return fail(reader_error(reader.get()));
  std::set<std::string> seen;
  for (;;) {
    archive_entry* entry = nullptr;
    const int next = archive_read_next_header(reader.get(), &entry);
    if (next == ARCHIVE_EOF) break;
    if (next != ARCHIVE_OK && next != ARCHIVE_WARN) return fail(reader_error(reader.get()));
    Q_TRY(check_cancel(cancel));
    const auto name = entry_name(entry);
    // Points into the release's own member list; the mode below is chosen by comparing this
    // address with that of the first member.
    const PinnedFile* pin = nullptr;
    for (const auto& member : release.members)
      if (member.name == name) pin = &member;
    if (!pin) continue;  // skipped unread
    const bool regular = archive_entry_filetype(entry) == AE_IFREG && archive_entry_hardlink(entry) == nullptr &&
                         archive_entry_symlink(entry) == nullptr;
    // Type, size and uniqueness are settled before any content is read, so the buffer below has
    // the pinned size and not one the archive claims. A name seen twice is refused here, before
    // its file would be written again.
    if (!regular || !archive_entry_size_is_set(entry) ||
        static_cast<std::uint64_t>(archive_entry_size(entry)) != pin->size || !seen.insert(name).second)
      return fail(kToolArchiveMismatch);
    std::string content(pin->size, '\0');
    std::size_t got = 0;
    // One call may return only part of the data. Zero means that the data ended early, which the
    // size test after the loop turns into an error.
    while (got < content.size()) {
      const la_ssize_t n = archive_read_data(reader.get(), content.data() + got, content.size() - got);
      if (n < 0) return fail(reader_error(reader.get()));
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got != content.size() || sha256_hex(content) != pin->sha256) return fail(kToolFileMismatch);
    // The first member is the program the launcher runs.
    const mode_t mode = pin == &release.members.front() ? 0755 : 0644;
    Q_TRY(write_new_file(staging / name, content, mode));
  }
  return ok();
}

}  // namespace

Result<std::string> download_tool_archive(const net::Client& client, const TerracottaRelease& release,
                                          const runtime::CancelFlag& cancel, const ToolInstallWaits& waits) {
  Q_TRY(check_cancel(cancel));
  net::RequestOptions options;
  options.cancel = cancel;
  options.timeout = waits.request;
  options.poll = waits.poll;
  auto transfer = client.open(net::Request::get(release.archive_url), options);
  if (!transfer) {
    if (transfer.error().kind == net::HttpErrorKind::cancelled) return fail(kToolCancelled);
    return fail(kToolDownloadFailed);
  }
  const auto& head = transfer->head();
  // Only an announced length above the pin is refused here. A missing or smaller one passes, and
  // the body itself is measured below.
  if (head.status < 200 || head.status > 299 || (head.content_length && *head.content_length > release.archive_size))
    return fail(kToolDownloadInvalid);

  std::string body;
  body.reserve(release.archive_size);
  // The time for the body starts once the answer's head has arrived and is counted apart from the
  // request's own timeout.
  const auto deadline = steady::now() + waits.body;
  for (;;) {
    Q_TRY(check_cancel(cancel));
    if (steady::now() > deadline) return fail(kToolDownloadTimeout);
    // Each wait lasts at most one poll interval. An elapsed wait is no failure: it leads back to
    // the cancel and deadline tests, so a stalled server cannot hold up either.
    auto piece = transfer->next(waits.poll);
    if (!piece) {
      if (piece.error().kind == net::HttpErrorKind::wait_elapsed) continue;
      if (piece.error().kind == net::HttpErrorKind::cancelled) return fail(kToolCancelled);
      return fail(kToolDownloadInterrupted);
    }
    // An empty piece marks the end of the body.
    if (!*piece) break;
    // Tested before appending, so the body never grows beyond the pinned size, even when the
    // server announces no length.
    if (body.size() + (*piece)->size() > release.archive_size) return fail(kToolTooLarge);
    body.append(**piece);
  }
  if (body.size() != release.archive_size || sha256_hex(body) != release.archive_sha256)
    return fail(kToolDigestMismatch);
  return body;
}

Status unpack_terracotta(std::string_view archive_bytes, const runtime::CancelFlag& cancel,
                         const TerracottaRelease& release, const fs::path& staging, const fs::path& installed) {
  Q_TRY(unpack_members(archive_bytes, cancel, release, staging));
  // Unpacking reports wrong members but not absent ones; those are found here, along with any file
  // that does not read back from disk as pinned.
  if (!terracotta_installed(staging, release)) return fail(kToolMissingFiles);
  // The notices are not among the pinned members, so the later check of an installed folder does
  // not cover them.
  for (const auto& [name, content] : tool_notice_files(release.version, release.library_version))
    Q_TRY(write_new_file(staging / std::string(name), content, 0644));
  Q_TRY(check_cancel(cancel));
  struct stat st {};
  // lstat also finds a link whose target is gone. Whatever stands at the path is renamed itself, a
  // link included, so its target is left alone.
  if (::lstat(installed.c_str(), &st) == 0) {
    const auto aside = installed.parent_path() / (release.platform + ".invalid-" + id_hex());
    Q_TRY(rename_no_replace(installed, aside));
  }
  return rename_no_replace(staging, installed);
}

Result<fs::path> install_terracotta(const fs::path& data_dir, const net::Client& client,
                                    const TerracottaRelease& release, const runtime::CancelFlag& cancel,
                                    const ToolInstallWaits& waits) {
  const auto versions = data_dir / "components" / "terracotta";
  const auto installed = terracotta_release_dir(data_dir, release.version, release.platform);
  Q_TRY(check_cancel(cancel));
  // Parents come first, because each call creates one level at most. A link at any of these levels
  // stops the installation before the download.
  Q_TRY(ensure_plain_dir(data_dir / "components"));
  Q_TRY(ensure_plain_dir(versions));
  Q_TRY(ensure_plain_dir(versions / release.version));
  if (terracotta_installed(installed, release)) return installed;

  auto archive_bytes = download_tool_archive(client, release, cancel, waits);
  if (!archive_bytes) return fail(archive_bytes.error());
  Q_TRY(check_cancel(cancel));
  // The random part gives each attempt a folder of its own, so leftovers of an interrupted one do
  // not get in the way.
  const auto staging = versions / release.version / (release.platform + ".install-" + id_hex());
  Q_TRY(ensure_plain_dir(staging));
  if (auto unpacked = unpack_terracotta(*archive_bytes, cancel, release, staging, installed); !unpacked) {
    (void)state::remove_tree_no_follow(staging);
    return fail(unpacked.error());
  }
  return installed;
}

}  // namespace quendari::multiplayer
