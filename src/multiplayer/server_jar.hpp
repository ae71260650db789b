#pragma once
// The official dedicated server of a game version: found through the version
// manifest and the version's own document, kept once per version in
// cache/servers and verified by its SHA-1.
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/result.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kManifestInvalid = "官方版本目录无效";
inline constexpr const char* kServerVersionUnknown = "找不到此原版服务端版本";
inline constexpr const char* kVersionDocumentMissing = "版本元数据缺失";
inline constexpr const char* kNoOfficialServer = "这个版本没有官方服务端下载";
inline constexpr const char* kServerSha1Missing = "官方服务端缺少 SHA-1";

struct ServerJar {
  std::filesystem::path path;
  std::uint64_t java_major = 8;  // the version's "javaVersion", else 8
};

Result<ServerJar> fetch_server_jar(state::AppState& state, const std::string& version,
                                   const runtime::CancelFlag& cancel);

}  // namespace quendari::multiplayer
