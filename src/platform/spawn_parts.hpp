#pragma once
// Pieces both child starters need before posix_spawn: a close-on-exec pipe,
// the inherited environment minus some names, and argv-style pointer lists.
#include <spawn.h>

#include <string>
#include <vector>

#include "core/result.hpp"
#include "platform/unique_fd.hpp"

namespace quendari::platform {

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Result<Pipe> make_pipe();

// This process's environment without the variables named in `unset`.
std::vector<std::string> environment_without(const std::vector<std::string>& unset);

// Pointers into `texts` followed by a null, as exec wants them; valid while
// `texts` is neither changed nor destroyed.
std::vector<char*> argv_pointers(std::vector<std::string>& texts);

// The child in a process group of its own, so a stop reaches everything it
// starts, with default signal handling and an empty mask whatever the
// launcher's threads use.
void set_own_group_and_default_signals(posix_spawnattr_t& attr);

}  // namespace quendari::platform
