#pragma once
// What an instance can hold: a mod loader, a shader loader (Iris or
// OptiFine), the simulation-distance option.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_state.hpp"

namespace quendari::content {

struct ContentSupport {
  std::string game_version;  // the core game version of the instance's version
  bool mod_loader = false;
  bool shaders = false;  // iris or optifine
  bool simulation_distance = false;
  bool iris = false;      // an enabled jar declares the mod id "iris"
  bool optifine = false;  // among the libraries or inside an enabled jar
  bool operator==(const ContentSupport&) const = default;
};

// Searched in this order in the lower-cased libraries text.
inline constexpr std::string_view kLoaderMarkers[] = {"fabricmc", "minecraftforge", "neoforged", "quiltmc"};
// Tried in this order inside each enabled jar.
inline constexpr std::string_view kOptiFineClassEntries[] = {
    "optifine/Config.class", "net/optifine/Config.class", "optifine/OptiFineClassTransformer.class"};

// The first loader marker found in a record's libraries (compact JSON text,
// lower-cased), or nothing.
std::optional<std::string_view> loader_marker_in(const nlohmann::json& libraries);

// Reads the instance's resolved version and the enabled jars of its `mods`
// folder (at most 1,024 entries). Keeps no cache.
Result<ContentSupport> detect_content_support(state::AppState& state, const state::Instance& instance);

// Refuses mods without a mod loader and shader packs without Iris or OptiFine.
Status require_content_support(state::AppState& state, const state::Instance& instance, std::string_view kind);

// "iris" and/or "optifine", in that order, as present.
Result<std::vector<std::string>> shader_loader_present(state::AppState& state, const state::Instance& instance);

// The value's "id" when it is an object whose "id" is a string.
std::optional<std::string> mod_json_id(const nlohmann::json& value);

}  // namespace quendari::content
