/*
 * Answers what a launch asks about the process and the machine through three replaceable
 * functions, preferring a set registered on the application to the real ones.
 */
#include "launch/launch_environment.hpp"

#include <fstream>
#include <iterator>

#include "platform/app_handle.hpp"
#include "platform/system_facts.hpp"

namespace quendari::launch {

namespace {

std::optional<std::string> first_argument_from_proc() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), {});
  const auto end_of_program = all.find('\0');
  // A NUL ends each argument, so "app\0--x\0" gives "--x", while in "app\0" the first NUL is also
  // the last byte and nothing follows. A file that cannot be read leaves an empty string and ends
  // here too.
  if (end_of_program == std::string::npos || end_of_program + 1 >= all.size()) return std::nullopt;
  const auto start = end_of_program + 1;
  const auto end = all.find('\0', start);
  return all.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

LaunchEnvironment LaunchEnvironment::current() {
  return LaunchEnvironment{first_argument_from_proc, platform::monitor_refresh_rate,
                           [] { return platform::memory_status(); }};
}

LaunchEnvironment launch_environment(platform::AppHandle& app) {
  if (auto registered = app.state<LaunchEnvironment>()) return *registered;
  return LaunchEnvironment::current();
}

std::uint32_t usable_refresh_rate(std::optional<std::uint32_t> hertz) {
  if (!hertz || *hertz < 10 || *hertz > 1000) return 60;
  return *hertz;
}

}  // namespace quendari::launch
