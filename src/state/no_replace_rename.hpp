#pragma once
// Renaming that never replaces: a plain rename silently replaces a file, an
// empty folder or a dangling link at the target, so every "is the target
// free" check of a move is backed by the kernel refusing an occupied name.
#include <filesystem>

namespace quendari::state {

// Renames `from` to `to` unless anything at all (even a dangling link) has the
// name `to`. Answers 0 or the error number: EEXIST (or ENOTEMPTY) when the
// name is taken, EXDEV when the two lie on different file systems.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace quendari::state
