// Writes the state.json a benchmark starts from, through the launcher's own
// loading and saving, so the file always has the current format:
//
//   bench_state <data-dir> <instance-id> <version> <loader> <game-dir>
//
// One unmanaged instance (its game folder is its own version store) and one
// active offline account, "Steve". The launcher behaviour stays "unchanged" so
// a launch leaves the headless process as it was.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "state/app_state.hpp"
#include "state/state_file.hpp"
#include "platform/heap_policy.hpp"

using namespace quendari;

int main(int argc, char** argv) {
  quendari::platform::use_heap_policy();  // as the launcher does at start-up
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() != 5) {
    fmt::print(stderr, "usage: bench_state <data-dir> <instance-id> <version> <loader> <game-dir>\n");
    return 2;
  }
  auto loaded = state::load_state(args[0]);
  if (!loaded) {
    fmt::print(stderr, "bench_state: {}\n", loaded.error());
    return 1;
  }
  auto& state = **loaded;
  {
    auto config = state.config.lock();
    auto& db = **config;
    state::Instance instance;
    instance.id = args[1];
    instance.name = "基准实例";
    instance.version = args[2];
    instance.loader = args[3];
    instance.game_dir = args[4];
    db.instances = {instance};
    db.accounts = {state::PlayerAccount{"bench-account", "offline", "Steve", "", "", "", ""}};
    db.active_account_id = "bench-account";
    db.settings.launcher_behavior = "unchanged";
  }
  if (auto saved = state::persist_state(state); !saved) {
    fmt::print(stderr, "bench_state: {}\n", saved.error());
    return 1;
  }
  return 0;
}
