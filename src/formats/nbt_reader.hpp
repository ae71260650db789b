#pragma once
// Turns one complete, already decompressed NBT document into a tree under hard
// limits: every length is checked against the bytes really present, every
// list or array against a length cap, and depth and value count are bounded,
// so a hostile document costs bounded time and memory and ends in one message.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "formats/nbt_value.hpp"

namespace quendari::formats {

inline constexpr const char* kNbtIncomplete = "NBT 数据不完整";
inline constexpr const char* kNbtListTooLarge = "NBT 列表过大";
inline constexpr const char* kNbtTooDeep = "NBT 结构过深或过大";
inline constexpr const char* kNbtUnsupportedTag = "不支持的 NBT 标签";
inline constexpr const char* kNbtNoRootCompound = "level.dat 缺少根 compound";
inline constexpr const char* kNbtTrailingBytes = "level.dat 尾部数据异常，未修改文件";

// The greatest length cap any caller may ask for.
inline constexpr std::size_t kNbtMaxLengthCap = 16'000'000;
// The cap used for level.dat and region chunks.
inline constexpr std::size_t kNbtSaveLengthCap = 1'000'000;
inline constexpr std::uint8_t kNbtMaxDepth = 64;
inline constexpr std::size_t kNbtMaxNodes = 1'000'000;

// The state of one read. The input is borrowed and never copied.
struct NbtReader {
  std::string_view input;
  std::size_t cursor = 0;
  std::size_t node_count = 0;
  std::size_t length_cap = kNbtMaxLengthCap;
};

// Reads a whole document: root tag 10, its name, its payload, nothing after.
// The cap is lowered to kNbtMaxLengthCap when larger.
Result<NbtRoot> read_nbt_root(std::string_view bytes, std::size_t length_cap);

// Reads the payload of one value of the given tag; the root's payload has depth 0.
Result<NbtValue> read_nbt_payload(NbtReader& reader, std::uint8_t tag, std::uint8_t depth);

// The next n bytes, owned; the cursor stays put when they are not all there.
Result<std::string> read_nbt_bytes(NbtReader& reader, std::size_t n);

// A list or array length: 0 to the reader's cap.
Result<std::size_t> read_nbt_length(NbtReader& reader);

}  // namespace quendari::formats
