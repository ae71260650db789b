#pragma once
// The three kinds of catalogue content (mods, shader packs, resource packs):
// their Modrinth project type, their folder in an instance, the loader values
// their files must declare, and the key of their inventory cache.
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "state/app_state.hpp"

namespace quendari::content {

// "mods" → "mod", "shaders" → "shader", "resources" → "resourcepack"; any
// other text (letter case counts) is refused.
Result<std::string_view> catalog_content_kind(std::string_view kind);

// What a catalogue operation knows of an instance for one kind.
struct CatalogContext {
  state::Instance instance;
  std::string game_version;
  std::vector<std::string> loaders;  // empty: nothing of this kind fits the instance
};

// Mods: the instance's mod-loader ids; shaders: "iris" and/or "optifine" as
// found; resources: "minecraft". An unknown instance fails before the kind is
// looked at.
Result<CatalogContext> content_target_loaders(state::AppState& state, std::string_view instance_id,
                                              std::string_view kind);

// The instance folder of a kind: "mods", "shaderpacks", else "resourcepacks".
std::string_view catalog_folder_name(std::string_view kind);

// The inventory cache key: the instance id for mods, "<id>-<kind>" for packs.
std::string catalog_cache_key(std::string_view instance_id, std::string_view kind);

}  // namespace quendari::content
