#pragma once
// Test helper: runs a program with a given environment and standard input and
// collects its exit code and both outputs.
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace quendari::fakes {

struct ChildResult {
  int exit_code = -1;  // -1 when it ended by a signal or was stopped at the time limit
  std::string out;
  std::string err;
};

// The current environment as a map, to copy and change for a child.
std::map<std::string, std::string> current_environment();

ChildResult run_child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                      const std::string& input = {}, std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace quendari::fakes
