#pragma once
// Loading, migrating and saving state.json, and the small shared operations on
// the database held by AppState.
#include <filesystem>
#include <memory>
#include <string_view>

#include "core/result.hpp"
#include "platform/app_handle.hpp"
#include "state/app_state.hpp"

namespace quendari::state {

inline constexpr const char* kConfigLockFailed = "配置锁定失败";
inline constexpr const char* kStateDamagedPrefix = "配置损坏。请保留 state.json 并从备份恢复：";
inline constexpr const char* kInstanceNotFound = "找不到这个实例，请刷新列表。";

// Reads state.json from `data_dir` (defaults when it does not exist), moves an
// older layout forward to the current format, forces the built-in service
// addresses and builds the state. Blocking; called once at start-up.
Result<std::shared_ptr<AppState>> load_state(const std::filesystem::path& data_dir);

// Writes the database in memory to state.json. The caller has made its change
// under the config lock and released it; a failed write keeps that change.
Status persist_state(AppState& state);

// Commits new settings: written first, put in memory only when the write
// succeeded. The current player_name is kept whatever `settings` holds.
Status save_state(AppState& state, Settings settings);

// A copy of the first instance whose id equals `id` byte for byte.
Result<Instance> instance_by_id(AppState& state, std::string_view id);

// Tells the interface to reload its instance list.
Status emit_instances_changed(platform::AppHandle& app);

}  // namespace quendari::state
