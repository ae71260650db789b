#pragma once
// A selection's blocks as a structure file: the Sponge schematic document,
// gzip level 9, in a file created new.
#include <filesystem>
#include <string_view>

#include "core/result.hpp"
#include "platform/runtime/runtime.hpp"
#include "worlds/selection_blocks.hpp"

namespace quendari::worlds {

inline constexpr int kSchematicGzipLevel = 9;

// `save_name` is the save's folder name, stored in the metadata with the
// current time. The file must not exist; a partly written one is left for the
// caller's temporary folder clean-up.
Status export_world_schematic(const SelectionBlocks& blocks, const std::filesystem::path& file,
                              std::string_view save_name, const runtime::CancelFlag& cancel);

}  // namespace quendari::worlds
