/*
 * Translates between loader keys, display names and mod-loader ids, and guesses a loader from the
 * text of a JSON record. Matching is by substring in a fixed order wherever one name can contain
 * or accompany another. The accepted ids worked out from an instance's loader text are what
 * mod_loader_accepted compares a mod's declared ids with.
 */
#include "install/loader_names.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/ascii_case.hpp"

namespace quendari::install {

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool holds(const std::vector<std::string>& list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

}  // namespace

// Keys are compared exactly, so "Fabric" is not a known key and yields "原版".
std::string loader_display_name(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kNames = {{
      {"fabric", "Fabric"},
      {"quilt", "Quilt"},
      {"forge", "Forge"},
      {"neoforge", "NeoForge"},
  }};
  for (const auto& [known, name] : kNames) {
    if (key == known) return std::string(name);
  }
  return "原版";
}

// Searches the whole record as lower-case text, so a needle counts wherever it stands: in a
// library name, a main class, an id or even a key.
std::string detect_loader_from_libraries(const nlohmann::json& value) {
  // The order decides when a record names several loaders: Quilt ships
  // Fabric's libraries and NeoForge Forge's, so the descendants come first.
  static constexpr std::array<std::pair<std::array<std::string_view, 4>, std::string_view>, 5> kTable = {{
      {{"org.quiltmc:", "org.quiltmc.loader"}, "Quilt"},
      {{"net.neoforged:", "neoforge"}, "NeoForge"},
      {{"net.fabricmc:", "net.fabricmc.loader"}, "Fabric"},
      {{"net.minecraftforge:"}, "Forge"},
      {{"minecraftforge:", "fmltweaker", "modlauncher", "bootstraplauncher"}, "Forge"},
  }};
  // Invalid UTF-8 inside a record must not stop the detection.
  const std::string text = ascii_lower(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  for (const auto& [needles, name] : kTable) {
    for (const auto needle : needles) {
      // Rows with fewer than four needles are padded with empty views, and an empty needle would
      // be found in any text.
      if (!needle.empty() && contains(text, needle)) return std::string(name);
    }
  }
  return "原版";
}

// Returning {"quilt", "fabric"} for Quilt lets Fabric mods pass there, but not the reverse.
std::vector<std::string> accepted_mod_loaders(std::string_view loader) {
  const std::string lower = ascii_lower(std::string(loader));
  // "neoforge" contains "forge", so it is tested first.
  if (contains(lower, "neoforge")) return {"neoforge"};
  if (contains(lower, "fabric")) return {"fabric"};
  if (contains(lower, "quilt")) return {"quilt", "fabric"};
  if (contains(lower, "forge")) return {"forge"};
  return {};
}

// One shared id is enough, and a mod that declares nothing passes. With an empty `accepted`, any
// declared loader is refused.
bool mod_loader_accepted(const std::vector<std::string>& declared, const std::vector<std::string>& accepted) {
  if (declared.empty()) return true;
  for (const auto& id : declared) {
    if (holds(accepted, id)) return true;
    // Covers an accepted list that names "quilt" without also listing "fabric".
    if (id == "fabric" && holds(accepted, "quilt")) return true;
  }
  return false;
}

}  // namespace quendari::install
