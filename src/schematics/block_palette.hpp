#pragma once
// The palette of one parse: block-state names as the file gave them, each
// once, with air and structure voids folded into slot 0.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.hpp"

namespace quendari::schematics {

inline constexpr std::size_t kMaxPaletteNames = 4'096;  // besides slot 0

// 1 to 512 bytes of a-z, 0-9 and _ : / . [ ] = - ,
Status check_block_name(std::string_view name);

// "minecraft:" in front of a name without a namespace.
std::string normalised_block_name(std::string_view name);

// Air of any kind and structure voids, by normalised name.
bool is_empty_block(std::string_view normalised);

// The colour a palette name is drawn with: 0 for empty blocks, otherwise the
// map colour with bits 24-31 set.
std::uint32_t palette_color(std::string_view name);

class SchematicPalette {
 public:
  SchematicPalette();

  // The name's slot, appending it when new.
  Result<std::uint16_t> intern(std::string_view name);

  const std::vector<std::string>& names() const { return names_; }
  std::vector<std::string> take_names() { return std::move(names_); }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::vector<std::string> names_;
  std::unordered_map<std::string, std::uint16_t, Hash, std::equal_to<>> slots_;
};

}  // namespace quendari::schematics
