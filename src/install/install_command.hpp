#pragma once
// install_instance: answers a job id at once; the job waits for the operation
// lock, installs, and ends with its final report.
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "state/command_binding.hpp"

namespace quendari::install {

inline constexpr const char* kInstanceInstalledEvent = "instance-installed";

Result<nlohmann::ordered_json> install_instance_command(state::AppContext& ctx, const nlohmann::json& args);

void install_instance_task(platform::AppHandle& app, std::shared_ptr<state::AppState> state, std::string name,
                           std::string version, std::string loader, std::string job_id, runtime::CancelFlag cancel);

}  // namespace quendari::install
