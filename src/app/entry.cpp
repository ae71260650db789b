#include "app/entry.hpp"

#include <cstdio>

namespace quendari::app {

int run_entry_point(int, char**) {
  std::fputs("Quendari: 此模式尚未提供（not yet available）\n", stderr);
  return 1;
}

}  // namespace quendari::app
