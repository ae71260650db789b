#pragma once
// The copy of a save into a dedicated server's folder. Links are never
// followed; "session.lock" is left out at every level (the game's own lock,
// held by whoever has the save open); files go through the kernel's copy.
#include <filesystem>

#include "core/result.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kWorldCopyHasLink = "存档包含符号链接，无法安全复制";
inline constexpr const char* kWorldCopyCancelled = "已取消存档复制";

// Copies `source` into `target` (created with its parents), entry by entry in
// listing order, looking at the cancel flag before each. A link, and equally
// a FIFO, socket or device (which would block the copy or be read as a
// stream), refuses the save. Entries copied before a failure stay.
Status copy_world_for_server(const std::filesystem::path& source, const std::filesystem::path& target,
                             const runtime::CancelFlag& cancel);

}  // namespace quendari::multiplayer
