#pragma once
// Whether a hand-started copy of the outside connection tool runs: it holds
// its lock file under the user's temporary folder. The file is only looked
// at: never created, written or kept locked.
#include <filesystem>

namespace quendari::platform {

enum class ToolLock {
  free,       // no file, or nobody holds it
  held,       // another process holds it
  link,       // a symbolic link in its place
  unknown,    // it could not be opened
};

// $TMPDIR (or /tmp) / "terracotta" / "terracotta.lock".
std::filesystem::path standalone_tool_lock_path();

// Opens the file without following a link or creating it, tries a whole-file
// lock and an open-file-description write lock without waiting, and releases
// both at once.
ToolLock probe_tool_lock(const std::filesystem::path& path);

}  // namespace quendari::platform
