/*
 * Builds what a caller hands to posix_spawn and keeps no state of its own: the string lists stay
 * with the caller, and the pointer lists refer into them.
 */
#include "platform/spawn_parts.hpp"

#include <signal.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "core/system_error.hpp"

extern char** environ;

namespace quendari::platform {

Result<Pipe> make_pipe() {
  int fds[2];
  // Close-on-exec is set as the pipe is created, so a spawn on another thread cannot inherit an
  // end in between.
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(last_system_error());
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

std::vector<std::string> environment_without(const std::vector<std::string>& unset) {
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    // An entry without '=' counts as all name, since substr accepts npos as its length.
    const std::string_view name = text.substr(0, text.find('='));
    if (std::find(unset.begin(), unset.end(), name) != unset.end()) continue;
    env.emplace_back(text);
  }
  return env;
}

std::vector<char*> argv_pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

void set_own_group_and_default_signals(posix_spawnattr_t& attr) {
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  // An ignored signal would stay ignored across exec, so the defaults have to be asked for by
  // name.
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigemptyset(&empty);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &empty);
  // The group, signal defaults and mask set above are applied only because their flags are given
  // here.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

}  // namespace quendari::platform
