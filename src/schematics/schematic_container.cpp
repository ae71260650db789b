/*
 * Turns a schematic's raw bytes into NBT bytes, then walks them to bound the cost of decoding.
 * Unpacking looks at the leading bytes: 1F 8B goes to the capped inflater, 0A is taken as plain
 * NBT, and the rest is refused. The walk moves one position through the buffer, adds to a node
 * count and a memory estimate, and stops at the first failed check. The two steps are separate
 * calls, so the scan has to be given the bytes that unpacking returned.
 */
#include "schematics/schematic_container.hpp"

#include <cstdint>

#include <fmt/format.h>

namespace quendari::schematics {
namespace {

// Also bounds the recursion of payload(), and with it the stack a document can use. The root is
// depth 0.
constexpr std::uint64_t kMaxDepth = 32;
constexpr std::uint64_t kMaxNodes = 100'000;
constexpr std::uint64_t kMaxListItems = 100'000;
constexpr const char* kIncomplete = "原理图 NBT 数据不完整";

// A walker over the bytes; every read is checked against the end.
class Prescan {
 public:
  Prescan(std::string_view bytes, const PreviewLimits& limits) : bytes_(bytes), limits_(limits) {}

  Status run() {
    auto tag = byte();
    if (!tag) return fail(std::move(tag.error()));
    if (*tag != 10) return fail("原理图缺少 NBT 根结构。");
    if (auto name = text(); !name) return name;
    if (auto root = payload(10, 0); !root) return root;
    if (position_ != bytes_.size()) return fail("原理图尾部包含额外数据，未生成预览。");
    return ok();
  }

 private:
  Result<std::uint8_t> byte() {
    if (position_ >= bytes_.size()) return fail(kIncomplete);
    return static_cast<std::uint8_t>(bytes_[position_++]);
  }

  // Compares n with the bytes left instead of adding it to the position, which could wrap.
  // position_ never passes the end, so the subtraction cannot go below zero.
  Status skip(std::uint64_t n) {
    if (n > bytes_.size() - position_) return fail(kIncomplete);
    position_ += n;
    return ok();
  }

  Result<std::uint64_t> big_endian(int n) {
    if (static_cast<std::size_t>(n) > bytes_.size() - position_) return fail(kIncomplete);
    std::uint64_t value = 0;
    // The unsigned cast stops bytes from 0x80 up being sign-extended over the higher bits.
    for (int i = 0; i < n; ++i) value = value << 8 | static_cast<std::uint8_t>(bytes_[position_++]);
    return value;
  }

  Status charge(std::uint64_t amount) {
    if (amount > UINT64_MAX - estimate_) return fail("NBT 结构过大");
    estimate_ += amount;
    if (estimate_ > limits_.allocation) return fail("NBT 结构占用过多内存，已停止预览。");
    return ok();
  }

  Status text() {
    auto length = big_endian(2);
    if (!length) return fail(std::move(length.error()));
    if (auto charged = charge(*length); !charged) return charged;
    return skip(*length);
  }

  Result<std::uint64_t> length() {
    auto raw = big_endian(4);
    if (!raw) return raw;
    // Lengths are signed 32-bit: FF FF FF FF becomes -1 and is refused, not read as 4,294,967,295.
    const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(*raw));
    if (value < 0 || static_cast<std::uint64_t>(value) > limits_.array_items) {
      return fail("NBT 数组过大，已停止预览。");
    }
    return static_cast<std::uint64_t>(value);
  }

  Status array(std::uint64_t item_size) {
    auto count = length();
    if (!count) return fail(std::move(count.error()));
    if (*count > UINT64_MAX / item_size) return fail("NBT 数组过大");
    const std::uint64_t size = *count * item_size;
    // Items wider than a byte are charged double: 10 Ints fill 40 bytes and cost 80. The checks
    // around this keep both products from wrapping.
    const std::uint64_t factor = item_size == 1 ? 1 : 2;
    if (size >= (std::uint64_t{1} << 63)) return fail("NBT 数组过大");
    if (auto charged = charge(size * factor); !charged) return charged;
    return skip(size);
  }

  Status payload(std::uint8_t tag, std::uint64_t depth) {
    // Each payload costs one node and 128 bytes, list elements included, so a list of 100 Bytes
    // counts as 101 nodes and 12,928 estimated bytes.
    ++nodes_;
    if (depth > kMaxDepth || nodes_ > kMaxNodes) return fail("NBT 层级或节点过多，已停止预览。");
    if (auto charged = charge(128); !charged) return charged;
    switch (tag) {
      case 1: return skip(1);
      case 2: return skip(2);
      case 3:
      case 5: return skip(4);
      case 4:
      case 6: return skip(8);
      case 7: return array(1);
      case 8: return text();
      // The element type is not checked here, so an empty list may name tag 0, while a list with
      // elements of that type fails in the default case.
      case 9: {
        auto element = byte();
        if (!element) return fail(std::move(element.error()));
        auto count = length();
        if (!count) return fail(std::move(count.error()));
        if (*count > kMaxListItems) return fail("NBT 列表过大，已停止预览。");
        for (std::uint64_t i = 0; i < *count; ++i) {
          if (auto item = payload(*element, depth + 1); !item) return item;
        }
        return ok();
      }
      case 10:
        for (;;) {
          auto child = byte();
          if (!child) return fail(std::move(child.error()));
          // The end tag has neither name nor payload, so it costs nothing.
          if (*child == 0) return ok();
          if (auto name = text(); !name) return name;
          if (auto value = payload(*child, depth + 1); !value) return value;
        }
      case 11: return array(4);
      case 12: return array(8);
      default: return fail("原理图包含无效的 NBT 标签。");
    }
  }

  std::string_view bytes_;
  // Held by reference, so the limits must outlive the walker.
  const PreviewLimits& limits_;
  std::size_t position_ = 0;
  std::uint64_t nodes_ = 0;
  std::uint64_t estimate_ = 0;
};

// The division rounds down, so a cap below 1 MB is shown as 0.
std::string too_large(const PreviewLimits& limits) {
  return fmt::format("原理图解压后超过 {} MB，为控制内存占用不生成预览。", limits.nbt_bytes / 1'048'576);
}

}  // namespace

Result<SchematicNbt> unpack_schematic(std::string_view input, const PreviewLimits& limits) {
  if (input.size() >= 2 && static_cast<std::uint8_t>(input[0]) == 0x1F && static_cast<std::uint8_t>(input[1]) == 0x8B) {
    auto unpacked = formats::inflate_capped(formats::Packing::gzip, input, limits.nbt_bytes);
    if (!unpacked) {
      if (unpacked.error() == formats::InflateError::over_cap) return fail(too_large(limits));
      return fail("原理图解压失败，文件可能已损坏。");
    }
    SchematicNbt nbt{std::move(*unpacked), {}};
    // Set after the move, so the view comes from the buffer's new owner.
    nbt.bytes = nbt.unpacked.bytes();
    return nbt;
  }
  if (input.empty() || static_cast<std::uint8_t>(input[0]) != 0x0A) return fail("文件不是有效的 GZip/NBT 原理图。");
  // Plain NBT is read where it lies; only its size needs the cap.
  if (input.size() > limits.nbt_bytes) return fail(too_large(limits));
  // The view borrows the caller's input, which must outlive the result.
  return SchematicNbt{{}, input};
}

Status prescan_schematic_nbt(std::string_view nbt, const PreviewLimits& limits) { return Prescan(nbt, limits).run(); }

}  // namespace quendari::schematics
