#pragma once
// instance_list: the live instances and the ids of the running games.
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_context.hpp"

namespace quendari::install {

inline constexpr const char* kInstancesReadFailed = "读取实例失败";
inline constexpr const char* kProcessesReadFailed = "读取进程失败";

Result<nlohmann::ordered_json> instance_list_command(state::AppContext& ctx, const nlohmann::json& args);
// The keys of the running-games table, in its own order.
std::vector<std::string> running_instance_ids(const std::unordered_map<std::string, state::RunningGame>& processes);

}  // namespace quendari::install
