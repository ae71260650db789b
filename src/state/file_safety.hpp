#pragma once
// The checks every subsystem runs before it touches the user's disk: writes
// that are never seen half-done, relative paths kept inside their base, links
// refused before anything is deleted or replaced, bounded tree walks, and the
// running-game checks that keep a save or instance from changing under a game.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quendari::state {

struct AppState;

// Writes `bytes` to a temporary sibling, flushes it and renames it over
// `target`, so readers see the old content or the new one, never a mix. Missing
// parent folders are created. On failure the target is untouched and the
// temporary file is removed.
Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes);
// The same for a file only its owner may read (mode 0600 from its creation),
// for files that hold a secret.
Status write_private_file_atomically(const std::filesystem::path& target, std::string_view bytes);

struct AtomicWriteOptions {
  // Permission bits of a file that did not exist before (a replaced file keeps
  // its own); nothing: the usual 0666 less the umask.
  std::optional<std::uint32_t> new_file_mode{};
  // False: the new file goes into place only where nothing exists yet; when
  // something does, the write fails with EEXIST's text and leaves it alone.
  bool replace = true;
  // Permission bits set exactly, whether or not a file is replaced.
  std::optional<std::uint32_t> exact_mode{};
};
Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                             const AtomicWriteOptions& options);

// Resolves a "/"-separated relative path strictly inside `base`: no "..", no
// root, no leading ".", no backslash, colon or NUL, and no existing component
// that is a symbolic link or lands outside the canonical base. Components that
// do not exist yet are allowed. Answers the canonical base joined with `rel`.
Result<std::filesystem::path> confine_relative_path(const std::filesystem::path& base, std::string_view rel);

// confine_relative_path plus: the base itself and every existing component
// must not be a link. Used before deleting or replacing what `rel` names.
Result<std::filesystem::path> guarded_path_check(const std::filesystem::path& base, std::string_view rel);

// An entry's own metadata (never following a link).
struct EntryMetadata {
  std::filesystem::file_type kind = std::filesystem::file_type::none;
  std::uint32_t mode = 0;
  std::uint64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  bool is_directory() const { return kind == std::filesystem::file_type::directory; }
  bool is_regular() const { return kind == std::filesystem::file_type::regular; }
};

// The entry's own metadata, or the refusal text when it is a symbolic link.
Result<EntryMetadata> refuse_reparse_point(const std::filesystem::path& path);

// Limits of check_tree_deletable; the root has depth 0 and counts as one entry.
inline constexpr std::size_t kDeletableMaxDepth = 128;
inline constexpr std::uint64_t kDeletableMaxEntries = 2'000'000;

// Walks the tree under `root` without following links and answers whether it
// may be deleted: no links, no FIFOs, sockets or devices, within the limits.
// Deletes nothing.
Status check_tree_deletable(const std::filesystem::path& root, std::size_t max_depth = kDeletableMaxDepth,
                            std::uint64_t max_entries = kDeletableMaxEntries);

// Removes `path` and everything under it through directory descriptors, never
// following a symbolic link: a link is removed itself, its target is left
// alone. A missing `path` is success.
Status remove_tree_no_follow(const std::filesystem::path& path);

// The open, write-locked session.lock of a save. The lock is released when the
// object is destroyed.
class WorldLock {
 public:
  WorldLock() = default;
  explicit WorldLock(int fd) : fd_(fd) {}
  WorldLock(WorldLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  WorldLock& operator=(WorldLock&& other) noexcept;
  WorldLock(const WorldLock&) = delete;
  WorldLock& operator=(const WorldLock&) = delete;
  ~WorldLock();

  int fd() const { return fd_; }
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Refuses while the instance's game runs, then opens and locks the save's
// session.lock so that neither the game nor another launcher changes it.
Result<WorldLock> lock_world(AppState& state, const std::string& instance_id, const std::filesystem::path& save_dir);

// Refuses while the instance's game runs.
Status ensure_instance_not_running(AppState& state, const std::string& instance_id);

// Whether two paths name the same file: canonical forms when both exist,
// otherwise their texts compared byte for byte.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Removes a Windows verbatim prefix ("\\?\" or "\\?\UNC\") from a path text.
std::string strip_verbatim_prefix(std::string_view text);

// A path as shown to the user or stored: valid UTF-8 (bad bytes become
// U+FFFD), verbatim prefix removed.
std::string display_path(const std::filesystem::path& path);

// Whether a version identifier may become a folder and file name.
bool is_valid_version_id(std::string_view id);

// Removes a scratch folder, with its content, when the owner is done with it.
class TempDirGuard {
 public:
  explicit TempDirGuard(std::filesystem::path path) : path_(std::move(path)) {}
  // The moved-from guard no longer owns the folder.
  TempDirGuard(TempDirGuard&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  TempDirGuard& operator=(TempDirGuard&&) = delete;
  TempDirGuard(const TempDirGuard&) = delete;
  TempDirGuard& operator=(const TempDirGuard&) = delete;
  ~TempDirGuard();

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace quendari::state
