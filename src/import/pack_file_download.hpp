#pragma once
// One file of an MRPACK index fetched into the instance folder: tried at each
// of its addresses in turn, its size and both digests checked while it
// streams into a temporary sibling, then renamed into place.
#include <filesystem>

#include "core/result.hpp"
#include "import/pack_manifest.hpp"
#include "net/http_client.hpp"

namespace quendari::import {

inline constexpr const char* kPackFileCancelled = "已取消整合包下载";
inline constexpr const char* kPackFileUnreachable = "文件连接失败";
inline constexpr const char* kPackFileBroken = "文件下载中断";
inline constexpr const char* kPackFileSizeMismatch = "整合包文件大小与清单不符";
inline constexpr const char* kPackFileDigestMismatch = "整合包文件校验失败，未安装";
inline constexpr const char* kPackTempPrefix = ".download-";

// Blocking. `options.cancel` stops it between and during requests; a file is
// never renamed into place once that flag is set. Fails with "{path}：{last
// error}" when no address delivered the file.
Status download_pack_file(const PackFile& file, const std::filesystem::path& game_dir, const net::Client& client,
                          const net::RequestOptions& options);

}  // namespace quendari::import
