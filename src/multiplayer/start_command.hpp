#pragma once
// multiplayer_start: checks the host's request, reserves the instance,
// registers the start's job and starts the room's session task; answers the
// job id at once, which is also the room's session id.
#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "multiplayer/start_request.hpp"
#include "state/app_context.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kStartChoiceInvalid = "联机方式、网络或人数无效，最多 20 人";
inline constexpr const char* kStartP2pMethodInvalid = "请选择有效的点对点连接方式";
inline constexpr const char* kStartToolNeedsWorld =
    "增强直连当前只支持已开放到局域网的世界。独立服务端请使用原有点对点、手动直连或中继。";
inline constexpr const char* kStartEulaMissing = "请先阅读并同意 Minecraft EULA";
inline constexpr const char* kStartServerNeedsVanilla =
    "独立开服当前支持原版实例；带模组实例请使用世界联机，避免以原版服务端加载模组存档。";
inline constexpr const char* kStartWorldMissing = "请选择存档";
inline constexpr const char* kStartDirectAddress = "请填写好友能够访问的 IPv4、IPv6 或域名";
inline constexpr const char* kStartServerRunning = "这个实例已有独立服务端，请先停止房间。";
inline constexpr const char* kStartAlreadyPreparing = "这个实例正在准备联机，请等待当前任务结束";

// The checks of a start, in their order; the first failing one's text.
Status check_start_request(state::AppContext& ctx, const StartRequest& request);

Result<nlohmann::ordered_json> multiplayer_start_command(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::multiplayer
