// Fuzzes the readers of what a mod jar says about itself: fabric.mod.json,
// quilt.mod.json, mcmod.info and mods.toml, with the per-jar cap as oracle.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "content/mod_metadata.hpp"

using namespace quendari::content;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  LocalMod mod;
  for (const auto& entry : kJsonMetadataEntries) add_json_metadata(entry.kind, text, mod);
  add_toml_metadata(text, mod);
  if (mod.ids.size() > kMaxModsPerJar || mod.names.size() > kMaxModsPerJar) std::abort();
  return 0;
}
