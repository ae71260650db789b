#pragma once
// Where the running launcher is installed, and starting its installed
// program again in place of this process (after an update).
#include <filesystem>
#include <string>
#include <vector>

namespace quendari::platform {

// The folder of the running executable; test-hooks builds take
// QUENDARI_INSTALL_ROOT when it is set.
std::filesystem::path install_root();

// Replaces the process with `<install root>/quendari`, given the original
// arguments and the environment. Answers only when that failed (errno set).
void exec_installed_program(const std::vector<std::string>& argv);

}  // namespace quendari::platform
