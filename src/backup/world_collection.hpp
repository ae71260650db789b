#pragma once
// Which files of a world a backup takes: world data only, never links or
// special files, at most 20,000 files of at most 500 MiB, 20 folder levels.
// The same listing is taken again after packing to see a world that changed.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "backup/manifest.hpp"
#include "core/result.hpp"

namespace quendari::state {
struct AppState;
}

namespace quendari::backup {

inline constexpr const char* kWorldNameInvalid = "存档名无效";
inline constexpr const char* kWorldNoLevelDat = "这不是有效 Minecraft 存档（缺少 level.dat）";
inline constexpr const char* kLevelDatNotFile = "存档元数据不是普通文件";
inline constexpr const char* kLevelDatNotGzip = "level.dat 不是有效 GZIP NBT";
inline constexpr const char* kLevelDatNoCompound = "level.dat 缺少 NBT compound 根标签";
inline constexpr const char* kWorldTooDeep = "存档目录嵌套过深";
inline constexpr const char* kWorldFileNameEncoding = "存档文件名编码无效";
inline constexpr const char* kWorldTooManyFiles = "存档文件数量超过 20000";
inline constexpr const char* kWorldFileTooLarge = "单个存档文件超过 500 MiB：";

inline constexpr std::size_t kBackupMaxFiles = 20'000;
inline constexpr std::uint64_t kBackupMaxFileSize = 524'288'000;
inline constexpr std::size_t kBackupMaxDepth = 20;

struct BackupFileEntry {
  std::string relative;  // "/"-separated, valid UTF-8
  std::filesystem::path absolute;
};

struct BackupCollection {
  std::vector<BackupFileEntry> files;  // sorted by relative path, byte-wise
  std::uint64_t skipped = 0;           // links, special files and non-world files
};

// The world folder of an instance's save, once it is a real world: a plain
// level.dat whose gzip content starts with an NBT compound.
Result<std::filesystem::path> check_backup_world(state::AppState& state, std::string_view instance_id,
                                                 std::string_view world);

Result<BackupCollection> collect_backup_files(const std::filesystem::path& world_dir);

// One folder of the walk; `prefix` is its relative path ("" for the world).
Status walk_backup_dir(const std::filesystem::path& folder, const std::string& prefix, std::size_t depth,
                       BackupCollection& into);

// Extensions mca, mcr, dat, dat_old, json, nbt, mcfunction, mcmeta (any case),
// or the world's own "icon.png".
bool is_backup_world_file(std::string_view relative);

// Whether a listing and packed records name other paths at some position.
bool file_lists_differ(const std::vector<BackupFileEntry>& files, const std::vector<FileRecord>& records);

}  // namespace quendari::backup
