/*
 * Looks up fixed entry names in the JAR to tell which mod loaders it is for. The entries of an
 * installer or of the game itself are looked for first and refuse the JAR before any loader marker
 * counts.
 */
#include "import/jar_classification.hpp"

#include <algorithm>
#include <array>

#include "formats/zip_archive.hpp"

namespace quendari::import {
namespace {

struct Marker {
  const char* entry;
  const char* loader;
};
constexpr std::array<Marker, 6> kMarkers = {{
    {"fabric.mod.json", "fabric"},
    {"quilt.mod.json", "quilt"},
    {"META-INF/mods.toml", "forge"},
    {"META-INF/neoforge.mods.toml", "neoforge"},
    {"mcmod.info", "forge"},
    {"optifine/Config.class", "forge"},
}};

// Keeps a failed lookup apart from an absent entry, so an archive that cannot be searched is not
// reported as one without markers.
Result<bool> holds(const formats::ZipArchive& archive, const char* name) {
  auto found = archive.locate(name);
  if (!found) return fail(found.error());
  return found->has_value();
}

}  // namespace

Result<JarLoaders> classify_dropped_jar(const std::filesystem::path& jar) {
  auto archive = formats::open_zip_archive(jar);
  if (!archive) return fail(archive.error());
  for (const char* core : {"install_profile.json", "net/minecraft/client/main/Main.class"}) {
    auto present = holds(*archive, core);
    if (!present) return fail(present.error());
    if (*present) return fail(kNotAPlainMod);
  }
  JarLoaders result;
  for (const auto& marker : kMarkers) {
    auto present = holds(*archive, marker.entry);
    if (!present) return fail(present.error());
    if (*present && std::ranges::find(result.loaders, marker.loader) == result.loaders.end())
      result.loaders.emplace_back(marker.loader);
  }
  result.unknown = result.loaders.empty();
  return result;
}

}  // namespace quendari::import
