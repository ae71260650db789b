#pragma once
// Keeping the source's worlds closed to the game while they are copied: each
// world's session.lock is opened read-only and read-locked, which conflicts
// with the game's own lock both ways. The source is never written.
#include <filesystem>
#include <optional>
#include <vector>

#include "core/result.hpp"
#include "platform/unique_fd.hpp"

namespace quendari::import {

inline constexpr const char* kSourceWorldInUse = "来源存档仍被占用，请保存并退出游戏后再导入。";
inline constexpr std::size_t kSourceWorldEntries = 256;

// The held lock of one world, or nothing when it has no session.lock.
Result<std::optional<platform::UniqueFd>> hold_world_lock(const std::filesystem::path& world);

// The locks of every world in the game folder's "saves" (at most 256 entries
// looked at), held until the vector is dropped.
Result<std::vector<platform::UniqueFd>> hold_source_worlds(const std::filesystem::path& game_dir);

}  // namespace quendari::import
