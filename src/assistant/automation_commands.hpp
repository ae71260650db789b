#pragma once
// The automation and permission pages' commands: the launcher's rights here,
// the privacy settings other systems have, the data folder as the assistant
// sees it, and the preparation of Java 21.
#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_context.hpp"

namespace quendari::assistant {

inline constexpr const char* kPermissionNote = "Linux 版以当前用户权限运行，不请求管理员权限。";
inline constexpr const char* kPrivacySettingsMacOnly = "这个选项仅适用于 macOS。";
inline constexpr const char* kInstallBusy = "已有安装任务正在执行";

Result<nlohmann::ordered_json> permission_status_command(state::AppContext& ctx, const nlohmann::json& args);
Result<nlohmann::ordered_json> open_privacy_settings_command(state::AppContext& ctx, const nlohmann::json& args);
Result<nlohmann::ordered_json> automation_tree_command(state::AppContext& ctx, const nlohmann::json& args);
Result<nlohmann::ordered_json> install_java_command(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::assistant
