#pragma once
// snapshot: everything the interface's main pages show, in one answer whose
// objects list their keys in ascending byte order.
#include <filesystem>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_context.hpp"
#include "state/records.hpp"

namespace quendari::app {

inline constexpr const char* kSnapshotConfigFailed = "读取配置失败";
inline constexpr const char* kSnapshotProcessesFailed = "读取进程失败";

// Value forms of the records the snapshot shows (keys ascending).
nlohmann::json settings_to_value(const state::Settings& settings);
nlohmann::json account_to_value(const state::Account& account);
nlohmann::json player_account_to_value(const state::PlayerAccount& account);

// The snapshot, with the machine's memory read from `meminfo`.
Result<nlohmann::json> snapshot(state::AppState& state, const std::filesystem::path& meminfo = "/proc/meminfo");

// snapshot: no arguments.
Result<nlohmann::ordered_json> snapshot_command(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::app
