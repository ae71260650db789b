/*
 * Chooses a map colour for a block from words in its name. The tests run from top to bottom and
 * the first match wins, so their order matters: sandstone gets the sand colour because that test
 * comes before the one for stone. A name without a match is hashed, which gives the same colour on
 * every run without a table.
 */
#include "worlds/block_colors.hpp"

#include <openssl/sha.h>

#include <array>
#include <initializer_list>

namespace quendari::worlds {
namespace {

// Red is the low byte: rgb(57, 112, 184) is 0xB87039.
constexpr std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r | g << 8 | b << 16; }

bool contains(std::string_view name, std::string_view word) { return name.find(word) != std::string_view::npos; }

bool contains_any(std::string_view name, std::initializer_list<std::string_view> words) {
  for (auto word : words) {
    if (contains(name, word)) return true;
  }
  return false;
}

}  // namespace

std::uint32_t block_map_color(std::string_view block_state) {
  // Drops the properties, so all states of a block share a colour; without a bracket the whole
  // text is the name.
  const std::string_view name = block_state.substr(0, block_state.find('['));
  if (contains(name, "water")) return rgb(57, 112, 184);
  if (contains(name, "lava")) return rgb(240, 111, 32);
  if (contains_any(name, {"grass", "leaves", "moss"})) return rgb(99, 143, 70);
  // Soul sand matches no later word either and gets a hashed colour.
  if (contains(name, "sand") && !contains(name, "soul")) return rgb(214, 199, 147);
  if (contains_any(name, {"snow", "quartz", "white"})) return rgb(224, 229, 225);
  if (contains_any(name, {"dirt", "mud"})) return rgb(129, 94, 65);
  if (contains_any(name, {"log", "planks", "wood"})) return rgb(160, 125, 78);
  if (contains_any(name, {"glass", "ice"})) return rgb(151, 197, 208);
  if (contains_any(name, {"netherrack", "crimson"})) return rgb(123, 61, 60);
  if (contains_any(name, {"stone", "ore", "gravel"})) return rgb(132, 135, 138);
  // Every other block: a stable colour from its name, kept in the mid range.
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest.data());
  // Each channel lands in 80 to 199; a byte of 255 gives 80 + 15 = 95.
  return rgb(80 + digest[0] % 120u, 80 + digest[1] % 120u, 80 + digest[2] % 120u);
}

// Compares the whole text, so a state with a property list does not count as air.
bool is_air_block(std::string_view block_state) {
  return block_state == "minecraft:air" || block_state == "minecraft:cave_air" || block_state == "minecraft:void_air";
}

}  // namespace quendari::worlds
