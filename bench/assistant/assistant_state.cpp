// Writes the state.json the assistant benchmark starts from, through the
// launcher's own loading and saving:
//
//   bench_assistant_state <data-dir> <games-dir> <instances> <ai-address>
//
// <instances> unmanaged instances "bench-<n>" (game folders <games-dir>/<n>),
// one offline account, and the AI service at <ai-address> with model
// "bench-model".
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/heap_policy.hpp"
#include "state/app_state.hpp"
#include "state/state_file.hpp"

using namespace quendari;

int main(int argc, char** argv) {
  quendari::platform::use_heap_policy();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() != 4) {
    fmt::print(stderr, "usage: bench_assistant_state <data-dir> <games-dir> <instances> <ai-address>\n");
    return 2;
  }
  auto loaded = state::load_state(args[0]);
  if (!loaded) {
    fmt::print(stderr, "bench_assistant_state: {}\n", loaded.error());
    return 1;
  }
  auto& state = **loaded;
  {
    auto config = state.config.lock();
    auto& db = **config;
    db.instances.clear();
    const int count = std::stoi(args[2]);
    for (int i = 1; i <= count; ++i) {
      state::Instance instance;
      instance.id = fmt::format("bench-{}", i);
      instance.name = fmt::format("基准实例{}", i);
      instance.version = i % 2 ? "1.20.1" : "1.21.1";
      instance.loader = i % 2 ? "fabric" : "vanilla";
      instance.game_dir = fmt::format("{}/{}", args[1], i);
      instance.memory_mb = 4096;
      db.instances.push_back(instance);
    }
    db.accounts = {state::PlayerAccount{"bench-account", "offline", "Steve", "", "", "", ""}};
    db.active_account_id = "bench-account";
    db.settings.launcher_behavior = "unchanged";
    db.settings.provider_url = args[3];
    db.settings.model = "bench-model";
  }
  if (auto saved = state::persist_state(state); !saved) {
    fmt::print(stderr, "bench_assistant_state: {}\n", saved.error());
    return 1;
  }
  return 0;
}
