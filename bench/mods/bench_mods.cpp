// Driver of the mod-scan benchmark (see run.sh): the scan of an instance's
// `mods` folder without an inventory cache (cold), then with the cache written
// from that result (warm). Each is timed REPEAT times after one warm-up pass.
//
//   bench_mods <data folder> <game folder> <REPEAT>
//
// Prints the listing on stdout (the form of peer_scan.py) and
// "<cold best ms> <warm best ms>" on stderr.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "content/instance_caches.hpp"
#include "content/mod_scan.hpp"
#include "state/app_state.hpp"
#include "state/file_safety.hpp"
#include "platform/heap_policy.hpp"

namespace {

using namespace quendari;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& message) {
  fmt::print(stderr, "bench_mods: {}\n", message);
  std::exit(1);
}

std::vector<content::LocalMod> scan(state::AppState& app) {
  auto mods = content::scan_local_mods(app, "bench");
  if (!mods) die(mods.error());
  return std::move(*mods);
}

// Best time of `repeat` scans after one warm-up scan; `before` runs ahead of each.
template <class Before>
double best_ms(state::AppState& app, int repeat, Before before) {
  double best = 0;
  for (int i = 0; i <= repeat; ++i) {
    before();
    auto start = Clock::now();
    scan(app);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (i == 1 || (i > 1 && ms < best)) best = ms;
  }
  return best;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? "," : "") + texts[i];
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  quendari::platform::use_heap_policy();  // as the launcher does at start-up
  if (argc != 4) die("usage: bench_mods <data folder> <game folder> <REPEAT>");
  state::AppState app;
  app.data_dir = argv[1];
  state::Instance instance;
  instance.id = "bench";
  instance.name = "bench";
  instance.game_dir = argv[2];
  (*app.config.lock())->instances.push_back(instance);
  const int repeat = std::max(1, std::atoi(argv[3]));
  const fs::path cache = content::inventory_cache_path(app.data_dir, "bench");

  double cold = best_ms(app, repeat, [&] { fs::remove(cache); });
  auto mods = scan(app);
  std::string text;
  content::write_local_mod_list_json(mods, text);
  if (auto written = state::write_file_atomically(cache, text); !written) die(written.error());
  double warm = best_ms(app, repeat, [] {});

  for (const auto& m : mods) {
    fmt::print("{}\t{}\t{}\t{}\t{}\n", m.file, m.enabled ? 1 : 0, joined(m.ids), joined(m.names), m.version);
  }
  fmt::print(stderr, "{:.2f} {:.2f}\n", cold, warm);
}
