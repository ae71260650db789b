// Copies a save the way a dedicated server's folder gets it and prints the
// wall time in seconds: bench_server_copy <save> <target>.
#include <chrono>
#include <cstdio>

#include <fmt/format.h>

#include "multiplayer/world_copy.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: bench_server_copy <save> <target>\n", stderr);
    return 2;
  }
  const auto started = std::chrono::steady_clock::now();
  auto copied = quendari::multiplayer::copy_world_for_server(argv[1], argv[2], quendari::runtime::make_cancel_flag());
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  if (!copied) {
    fmt::print(stderr, "{}\n", copied.error());
    return 1;
  }
  fmt::print("{:.3f}\n", took.count());
  return 0;
}
