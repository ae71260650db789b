#pragma once
// Small scripts that start one instance without the launcher's window: the
// launcher's own executable with --launch-offline and the instance id. They
// carry no credentials; the launch reads the account from the launcher's store.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "state/app_state.hpp"

namespace quendari::install {

inline constexpr const char* kScriptIdUnsuitable = "实例 ID 不适合生成启动脚本";
inline constexpr const char* kScriptComment = "# Quendari 离线启动，不含令牌。";

// ASCII letters, digits, '-' and '_' only.
bool is_script_safe_id(std::string_view id);

// The shell script written on this platform: "#!/bin/sh", the comment line
// and an exec of the executable, every argument single-quoted.
std::string build_shell_script(std::string_view exe, std::string_view id);
// The PowerShell script (with its byte-order mark) and the command-shell
// wrapper of the Windows build, kept so their bytes stay fixed.
std::string build_powershell_script(std::string_view exe, std::string_view id);
std::string build_cmd_wrapper(std::string_view id);

// launch-scripts/<id>.sh of the data folder.
std::filesystem::path offline_script_path(const state::AppState& state, std::string_view id);

// Writes the instance's script (mode 0755), replacing an earlier one.
Status write_offline_launch_script(state::AppState& state, const state::Instance& instance);

// Test seam: the executable the scripts start (empty: /proc/self/exe).
void set_script_executable_for_test(std::filesystem::path exe);

}  // namespace quendari::install
