#pragma once
// Naming a save by its folder under an instance's "saves", and the facts of
// its level data that several world commands share.
#include <filesystem>
#include <string_view>

#include "core/result.hpp"
#include "formats/nbt_value.hpp"

namespace quendari::state {
struct AppState;
}

namespace quendari::worlds {

inline constexpr const char* kInvalidSaveName = "存档名称无效";
inline constexpr const char* kNotJavaSave = "不是有效的 Java 版存档";

// The save folder of instance `instance_id` named `name`: a plain folder name
// inside "saves" that holds a regular level.dat.
Result<std::filesystem::path> resolve_save_folder(state::AppState& state, std::string_view instance_id,
                                                  std::string_view name);

// The level data: the root's "Data" entry, or the root itself without one.
const formats::NbtValue& level_data_compound(const formats::NbtValue& root);

// Whether the save allows cheats: allowCommands, else allow_commands, as a Byte 1.
bool world_allows_commands(const formats::NbtValue& data);

}  // namespace quendari::worlds
