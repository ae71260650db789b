#pragma once
// A game this launcher started and still watches. The table of them is shared:
// every subsystem that changes an instance's files asks it first.
#include <string>

namespace quendari::state {

struct RunningGame {
  std::string instance_id;
  int pid = 0;
  int process_group = 0;  // the game leads its own group; a stop signals all of it
};

}  // namespace quendari::state
