#include "platform/install_root.hpp"

#include <unistd.h>

#include <cstdlib>

namespace quendari::platform {

std::filesystem::path install_root() {
#ifdef QUENDARI_TEST_HOOKS
  if (const char* root = std::getenv("QUENDARI_INSTALL_ROOT"); root && *root) return root;
#endif
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
}

void exec_installed_program(const std::vector<std::string>& argv) {
  // After an update the running image is the old program: start the one now
  // installed, not /proc/self/exe.
  const std::string program = (install_root() / "quendari").string();
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  if (args.empty()) args.push_back(const_cast<char*>(program.c_str()));
  args.push_back(nullptr);
  ::execv(program.c_str(), args.data());
}

}  // namespace quendari::platform
