#pragma once
// One chunk of a dimension's Anvil region files, read whole under fixed caps:
// 8 MiB compressed and 8 MiB unpacked.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "formats/nbt_value.hpp"

namespace quendari::formats {

inline constexpr const char* kRegionUnreadable = "无法读取存档区块文件";
inline constexpr const char* kRegionHeaderShort = "区域文件头不完整";
inline constexpr const char* kRegionBadLocation = "区域文件区块位置无效，未导出。";
inline constexpr const char* kRegionBadLength = "区块长度无效";
inline constexpr const char* kRegionExternalMissing = "外部区块文件缺失";
inline constexpr const char* kRegionChunkTooLarge = "单个区块超过 8 MB，已停止以控制内存占用。";
inline constexpr const char* kRegionUnknownPacking = "这个存档使用暂不支持的区块压缩方式，请使用 ZIP 导出。";
inline constexpr const char* kRegionInflateFailed = "区块解压失败";
inline constexpr const char* kRegionUnpackedTooLarge = "区块解压后超过 8 MB，已停止导出。";
inline constexpr const char* kRegionReadShort = "区块数据读取不完整";

inline constexpr std::size_t kRegionSector = 4096;
inline constexpr std::size_t kRegionHeaderBytes = 2 * kRegionSector;
inline constexpr std::size_t kChunkMaxBytes = 8 * 1024 * 1024;

// Division rounding towards minus infinity: chunk -1 lies in region -1.
constexpr std::int32_t floor_div(std::int32_t value, std::int32_t by) {
  const std::int32_t q = value / by;
  return (value % by != 0 && (value < 0) != (by < 0)) ? q - 1 : q;
}

// The index of a chunk's entry in its region's location table.
constexpr std::size_t region_entry_index(std::int32_t x, std::int32_t z) {
  return static_cast<std::size_t>((x & 31) + 32 * (z & 31));
}

// "r.<rx>.<rz>.mca" of the region holding chunk (x, z).
std::string region_file_name(std::int32_t chunk_x, std::int32_t chunk_z);
// "c.<x>.<z>.mcc", the separate file of an oversized chunk.
std::string external_chunk_file_name(std::int32_t chunk_x, std::int32_t chunk_z);

// Nothing when the chunk does not exist (no region folder, no region file, an
// empty entry); its root compound when it does; a message otherwise.
Result<std::optional<NbtValue>> read_region_chunk(const std::filesystem::path& dimension_dir, std::int32_t x,
                                                  std::int32_t z);

}  // namespace quendari::formats
