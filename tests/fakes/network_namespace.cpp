/*
 * Reruns the current test binary under unshare with a single test selected, and marks the child's
 * environment so that the second run executes the test body instead of starting a third.
 */
#include "tests/fakes/network_namespace.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

namespace quendari::fakes {
namespace {
constexpr const char* kMarker = "QUENDARI_TEST_NETNS";
}

bool inside_network_namespace() {
  const char* marker = std::getenv(kMarker);
  return marker && std::string(marker) == "1";
}

int rerun_in_network_namespace(const std::string& test_name) {
  const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
  // The path and test name reach sh as $0 and $1 rather than being pasted into the script, so
  // spaces in them need no escaping.
  const auto script = fmt::format(
      "ip link set lo up && ip link set lo multicast on && ip addr add {}/24 dev lo && "
      "ip -6 addr add {}/128 dev lo nodad && ip route add 224.0.0.0/4 dev lo && "
      "exec \"$0\" --gtest_filter=\"$1\"",
      kNamespaceAddress, kNamespaceIpv6);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv(kMarker, "1", 1);
    ::execlp("unshare", "unshare", "-rn", "sh", "-c", script.c_str(), self.c_str(), test_name.c_str(),
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  // A signal death follows the shell's convention: SIGSEGV, 11, gives 139.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace quendari::fakes
