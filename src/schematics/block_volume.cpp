// The sizes every structure-file family shares.
#include <fmt/format.h>

#include "schematics/format_readers.hpp"

namespace quendari::schematics {

namespace {

// An Int of 0 or less ends in the same error as a missing key. A Short is reinterpreted as
// unsigned, so -1 becomes 65535, and a Short of 0 passes here and is left for checked_volume to
// refuse.
Result<std::uint32_t> read_side(const formats::NbtValue& compound, std::string_view key, const char* missing) {
  const formats::NbtValue* value = formats::nbt_get(compound, key);
  if (value) {
    if (const auto* number = value->get_if<std::int32_t>(); number && *number > 0) {
      return static_cast<std::uint32_t>(*number);
    }
    if (const auto* number = value->get_if<std::int16_t>()) return static_cast<std::uint16_t>(*number);
  }
  return fail(missing);
}

}  // namespace

Result<std::array<std::uint32_t, 3>> read_sides(const formats::NbtValue& compound) {
  std::array<std::uint32_t, 3> sides{};
  const std::pair<const char*, const char*> keys[] = {
      {"Width", "缺少原理图宽度"}, {"Height", "缺少原理图高度"}, {"Length", "缺少原理图长度"}};
  for (std::size_t i = 0; i < 3; ++i) {
    auto side = read_side(compound, keys[i].first, keys[i].second);
    if (!side) return fail(std::move(side.error()));
    sides[i] = *side;
  }
  return sides;
}

Result<std::uint64_t> checked_volume(const std::array<std::uint64_t, 3>& sides, const PreviewLimits& limits) {
  // Every side is checked before multiplying, so a zero side is reported as a bad size and not as
  // an empty volume.
  for (std::uint64_t side : sides) {
    if (side < 1 || side > limits.max_dimension) {
      return fail(fmt::format("原理图任一边超过 {} 格或尺寸无效，不生成预览。", limits.max_dimension));
    }
  }
  std::uint64_t volume = 1;
  for (std::uint64_t side : sides) {
    // The builtin returns true when the product does not fit in 64 bits. Without it a wrapped
    // product could slip under max_volume.
    if (__builtin_mul_overflow(volume, side, &volume)) return fail("原理图体积溢出");
  }
  if (volume > limits.max_volume) {
    return fail(fmt::format("原理图体积超过 {} 格，不生成预览。文件仍可供游戏内模组使用。", limits.max_volume));
  }
  return volume;
}

}  // namespace quendari::schematics

namespace quendari::schematics {

Result<std::uint64_t> checked_volume(const std::array<std::uint32_t, 3>& sides, const PreviewLimits& limits) {
  // Naming the 64-bit array type selects the other overload; passing sides on directly would call
  // this one again.
  return checked_volume(std::array<std::uint64_t, 3>{sides[0], sides[1], sides[2]}, limits);
}

}  // namespace quendari::schematics
