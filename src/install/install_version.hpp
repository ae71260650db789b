#pragma once
// Installing a game version with a mod loader into the shared version store
// and, when asked, saving it as a new instance. Progress goes to the job; the
// caller ends the job.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace quendari::install {

inline constexpr const char* kStepDownload = "下载并校验游戏文件";
inline constexpr const char* kStepJava = "准备兼容的 Java";
inline constexpr const char* kStepSave = "创建并保存实例";
inline constexpr const char* kAssetBaseUrl = "https://resources.download.minecraft.net";

struct InstallRequest {
  std::string name;
  std::string version;  // a game version id or "latest"
  std::string loader;   // a loader key
  std::optional<std::string> loader_version;
  std::string job_id;
  bool save_instance = true;
};

Result<state::Instance> install_version(platform::AppHandle& app, state::AppState& state, const InstallRequest& request,
                                        const runtime::CancelFlag& cancel);

// The first object of `versions` whose "id" is exactly `id`.
const nlohmann::json* find_version_entry(const nlohmann::json& versions, std::string_view id);

}  // namespace quendari::install
