#pragma once
// The first two steps of reading a structure file: its container (GZip or
// plain NBT) unpacked within the limits, and a walk over the NBT that bounds
// what decoding it would cost before anything is built.
#include <string_view>

#include "core/result.hpp"
#include "formats/inflate_capped.hpp"
#include "schematics/preview_limits.hpp"

namespace quendari::schematics {

// The document's bytes: the input itself when it was plain NBT, else the
// unpacked buffer.
struct SchematicNbt {
  formats::Inflated unpacked;
  std::string_view bytes;
};

Result<SchematicNbt> unpack_schematic(std::string_view input, const PreviewLimits& limits);

// Checks the document's shape, depth, node count, lengths and estimated
// memory; allocates nothing.
Status prescan_schematic_nbt(std::string_view nbt, const PreviewLimits& limits);

}  // namespace quendari::schematics
