#pragma once
// Pieces both child starters need before posix_spawn: a close-on-exec pipe,
// the inherited environment minus some names, and argv-style pointer lists.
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

}  // namespace quendari::platform
