#pragma once
// Installing the reviewed release of the outside tool: the archive is
// downloaded into memory and must have exactly the pinned size and SHA-256
// before anything touches the disk; its pinned members are unpacked into a
// staging folder, checked again there, joined by the notice files and only
// then moved into place. A folder that no longer matches is moved aside, kept.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "multiplayer/terracotta_release.hpp"
#include "net/http_client.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kToolCancelled = "已取消增强直连。";
inline constexpr const char* kToolDownloadFailed = "无法下载官方增强直连组件，请检查网络后重试。";
inline constexpr const char* kToolDownloadInvalid = "增强直连组件下载响应无效或超过固定大小。";
inline constexpr const char* kToolDownloadTimeout = "增强直连组件下载超时，请重试。";
inline constexpr const char* kToolTooLarge = "增强直连组件超过固定大小，已拒绝安装。";
inline constexpr const char* kToolDownloadInterrupted = "增强直连组件下载中断，请重试。";
inline constexpr const char* kToolDigestMismatch = "增强直连组件 SHA-256 校验失败，未执行下载内容。";
inline constexpr const char* kToolArchiveMismatch = "增强直连组件压缩包内容不符合固定清单。";
inline constexpr const char* kToolFileMismatch = "增强直连组件文件校验失败。";
inline constexpr const char* kToolMissingFiles = "增强直连组件缺少必要文件。";

struct ToolInstallWaits {
  std::chrono::milliseconds request{180000};  // the download request, whole
  std::chrono::milliseconds body{180000};     // reading the body, from the answer on
  std::chrono::milliseconds poll{150};        // how often the cancel flag is looked at
};

// The archive's bytes, checked against the pin, or why there are none.
Result<std::string> download_tool_archive(const net::Client& client, const TerracottaRelease& release,
                                          const runtime::CancelFlag& cancel, const ToolInstallWaits& waits);

// Fills `staging` from the archive, checks it and moves it to `installed`.
Status unpack_terracotta(std::string_view archive, const runtime::CancelFlag& cancel,
                         const TerracottaRelease& release, const std::filesystem::path& staging,
                         const std::filesystem::path& installed);

// The installed folder of the release under the data folder, verified,
// downloading and installing it when it is missing or no longer matches.
Result<std::filesystem::path> install_terracotta(const std::filesystem::path& data_dir, const net::Client& client,
                                                 const TerracottaRelease& release, const runtime::CancelFlag& cancel,
                                                 const ToolInstallWaits& waits);

}  // namespace quendari::multiplayer
