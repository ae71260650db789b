#pragma once
// One chunk section of any layout the game has written (1.18 and later
// `block_states`, 1.13 to 1.17 `Palette`/`BlockStates`, numeric `Blocks`
// before 1.13) decoded into block-state texts and 4,096 palette indices. The
// selection reader and the map preview share it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "formats/nbt_value.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::worlds {

inline constexpr const char* kSectionHeightMissing = "区块分段高度缺失";
inline constexpr const char* kPaletteSizeInvalid = "区块调色板大小无效";
inline constexpr const char* kBlockDataMissing = "区块缺少方块数据";
inline constexpr const char* kBlockIndexOutOfPalette = "区块引用了不存在的方块";
inline constexpr const char* kBlockDataLengthMismatch = "区块方块数据长度与调色板不匹配。";
inline constexpr const char* kLegacyBlocksLength = "旧版区块方块数据长度无效";
inline constexpr const char* kLegacyDataLength = "旧版区块附加数据长度无效";
inline constexpr const char* kLegacyAddLength = "旧版区块扩展 ID 长度无效";
inline constexpr const char* kBlockNameMissing = "区块方块名称缺失";
inline constexpr const char* kBlockPropertyInvalid = "方块属性无效";
inline constexpr const char* kBlockIdUnsupported = "方块标识包含不支持的字符。";

inline constexpr std::size_t kSectionBlocks = 4096;
inline constexpr std::size_t kMaxPaletteEntries = 4096;
// Chunks from this data version on never let an index cross a word.
inline constexpr std::int32_t kLastSpanningDataVersion = 2528;
// The data version the game's 1.13 conversion gives numeric blocks.
inline constexpr std::int32_t kFlatteningDataVersion = 1631;

// Inside a section, position y * 256 + z * 16 + x (local coordinates 0-15).
struct DecodedSection {
  std::int32_t y = 0;  // covers heights y * 16 to y * 16 + 15
  std::vector<std::string> palette;
  std::array<std::uint16_t, kSectionBlocks> indices{};
  bool legacy = false;  // named through the numeric-block table
};

// The compound holding a chunk's block data: `Level` before 1.18, else the root.
const formats::NbtValue& chunk_block_data(const formats::NbtValue& root);
// `sections`, else `Sections`; nothing when neither is a list.
const formats::NbtList* chunk_sections(const formats::NbtValue& block_data);
// The root's integer `DataVersion`.
std::optional<std::int32_t> chunk_data_version(const formats::NbtValue& root);

// The block-state text of a palette entry: the name, then the properties
// sorted by key in brackets; at most 512 bytes of [0-9a-z_:/.[]=,-].
Result<std::string> block_state_name(const formats::NbtValue& entry);

// Unpacks 4,096 indices of b bits each (b from the palette size) in the packing
// the chunk's data version selects, checking the word count and that every
// index names a palette entry.
Status unpack_block_indices(const std::vector<std::int64_t>& words, std::size_t palette_size,
                            std::optional<std::int32_t> data_version,
                            std::array<std::uint16_t, kSectionBlocks>& indices);

// Decodes sections one after another, keeping scratch state between them.
class SectionDecoder {
 public:
  SectionDecoder();
  // False when the section holds no blocks in any known layout (it is then
  // skipped); every check applies whether or not the caller needs the section.
  Result<bool> decode(const formats::NbtValue& section, std::optional<std::int32_t> data_version,
                      const runtime::CancelFlag& cancel, DecodedSection& out);

 private:
  Status decode_legacy(const formats::NbtValue& section, const formats::NbtByteArray& blocks, DecodedSection& out);
  // (id << 4 | data) to the section's palette index + 1; 0 = not seen yet.
  std::vector<std::uint16_t> legacy_slots_;
  std::vector<std::uint16_t> legacy_used_;
};

}  // namespace quendari::worlds
