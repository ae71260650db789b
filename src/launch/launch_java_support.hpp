#pragma once
// Runs the machine's JDK 17 on the stand-in game in launch tests.
#include <filesystem>
#include <string>
#include <vector>

#include "install/java_test_support.hpp"
#include "platform/child_process.hpp"

namespace quendari::launch::testing {

inline std::filesystem::path real_java() { return install::testing::kRealJdk17 / "bin" / "java"; }

// Standard output of the run (standard error appended), or the failure.
inline std::string run_java(const std::vector<std::string>& args, const std::filesystem::path& cwd = {}) {
  platform::ChildCommand command{real_java(), args, cwd, {"JAVA_TOOL_OPTIONS", "JDK_JAVA_OPTIONS", "_JAVA_OPTIONS"}};
  platform::ChildLimits limits;
  limits.deadline = std::chrono::seconds(60);
  auto outcome = platform::run_child_process(command, limits);
  if (!outcome) return "<not started: " + outcome.error() + ">";
  return outcome->out + outcome->err;
}

}  // namespace quendari::launch::testing
