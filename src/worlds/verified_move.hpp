#pragma once
// Moving a file or folder without ever losing it: a rename where the kernel
// can, else a verified copy through a temporary sibling, put in place without
// replacing anything, flushed to disk, and only then the source removed.
#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace quendari::worlds {

inline constexpr const char* kTargetExists = "目标已存在，未覆盖。";

// The texts in which one kind of move reports its outcomes.
struct MoveTexts {
  std::string_view temp_prefix;       // temporary sibling of the target: prefix + random UUID
  std::string_view target_occupied;   // something already has the target's name
  std::string_view file_mismatch;     // a single copied file differs from its source
  std::string_view source_left;       // target complete, source not (fully) removed; error text follows
};

// Moves `source` to `target`, whose parent exists. Never replaces anything at
// `target`. Whatever fails, the data exists complete at least once: before the
// copy is in place only at the source, after it at the target.
Status relocate(const std::filesystem::path& source, const std::filesystem::path& target, const MoveTexts& texts);

// Moves a file or folder to a destination that must not exist, with the
// temporary sibling ".tolvaren-transfer-<uuid>".
Status move_verified(const std::filesystem::path& source, const std::filesystem::path& destination);

// Writes everything cached for the file system holding `path` to the disk.
Status flush_file_system(const std::filesystem::path& path);

// Whether any entry, even a dangling link, has this name.
bool name_taken(const std::filesystem::path& path);

}  // namespace quendari::worlds
