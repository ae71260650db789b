#pragma once
// The commands the shell carries out itself, and the subsystem handlers that
// are already built, plugged into a dispatcher's slots.
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_context.hpp"
#include "state/subsystem_records.hpp"

namespace quendari::app {

class Dispatcher;

void install_builtin_commands(Dispatcher& dispatcher);

inline constexpr const char* kGameErrorsUnavailable = "错误记录不可用";
inline constexpr const char* kRoomClosedMessage = "联机连接或服务端已结束，请重新创建房间。";
inline constexpr const char* kBackupProtection = "Secret Service + SMBIOS fingerprint; no hardware attestation";
inline constexpr const char* kInstancesReadFailed = "读取实例失败";
inline constexpr const char* kProcessesReadFailed = "读取进程失败";

// game_error_ack {token}: marks the record handed over; unknown tokens are no error.
Result<nlohmann::ordered_json> game_error_ack_command(state::AppContext& ctx, const nlohmann::json& args);
// game_error_pending: the oldest record not yet handed over (then marked), or null.
Result<nlohmann::ordered_json> game_error_pending_command(state::AppContext& ctx, const nlohmann::json& args);

// multiplayer_sessions: closes the running rooms whose links or hosting have
// ended or whose code has expired, then lists every room's session.
Result<nlohmann::ordered_json> multiplayer_sessions_command(state::AppContext& ctx, const nlohmann::json& args);

// backup_device, with its two outside facts injectable.
using FingerprintSource = std::function<Result<std::string>()>;
using CredentialProbe = std::function<bool(std::string_view name)>;
state::CommandHandler backup_device_command(FingerprintSource fingerprint, CredentialProbe credential_exists);

// instance_list: the live instances and the ids of the running games.
Result<nlohmann::ordered_json> instance_list_command(state::AppContext& ctx, const nlohmann::json& args);
// The keys of the running-games table, in its own order.
std::vector<std::string> running_instance_ids(const std::unordered_map<std::string, state::RunningGame>& processes);

// cancel_job {id}
Result<nlohmann::ordered_json> cancel_job_command(state::AppContext& ctx, const nlohmann::json& args);
// open_product_website
Result<nlohmann::ordered_json> open_product_website_command(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::app
