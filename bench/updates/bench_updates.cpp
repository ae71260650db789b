// Driver of the mod-update benchmark (run.sh): the background update check
// run in process on the data folder bench_state wrote, and the hashing it
// does on its own.
//
//   bench_updates check <data-dir> <zero|default> <cold|warm|inventory>
//       runs check_mod_updates once with every pause 0 ("zero") or as
//       shipped; "cold" removes the instance's inventory and update caches
//       first, "warm" keeps both as they are, "inventory" first writes the
//       inventory cache from a scan, as a catalogue install leaves it. Prints "<ms> <rows> <rows with a project> <rows with an update>
//       <events>".
//   bench_updates hash <folder>
//       the check's hashing helper over every *.jar of the folder, in name
//       order; prints "<ms> <files>".
//
// Addresses are the real ones; QUENDARI_CONNECT_TO and QUENDARI_EXTRA_CA point
// them at the local stand-in.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "content/catalog_inventory.hpp"
#include "content/content_hash.hpp"
#include "content/instance_caches.hpp"
#include "content/mod_scan.hpp"
#include "content/mod_update_check.hpp"
#include "platform/headless_app.hpp"
#include "state/app_state.hpp"
#include "state/state_file.hpp"
#include "platform/heap_policy.hpp"

namespace fs = std::filesystem;
using namespace quendari;
using Steady = std::chrono::steady_clock;

namespace {

double ms_since(Steady::time_point start) {
  return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

int run_check(const fs::path& data_dir, const std::string& pacing, const std::string& temperature) {
  auto loaded = state::load_state(data_dir);
  if (!loaded) {
    fmt::print(stderr, "bench_updates: {}\n", loaded.error());
    return 1;
  }
  std::shared_ptr<state::AppState> state = std::move(*loaded);
  if (pacing == "zero") {
    auto& t = state->timeouts;
    t.mod_update_start = t.mod_update_lock_retry = t.mod_update_instance_pause = t.mod_update_chunk_pause =
        t.mod_update_hash_pause = std::chrono::milliseconds(0);
  }
  std::vector<std::string> ids;
  for (const auto& instance : (*state->config.lock())->instances) ids.push_back(instance.id);
  if (temperature == "cold") {
    for (const auto& id : ids) {
      fs::remove(content::inventory_cache_path(data_dir, id));
      fs::remove(content::update_cache_path(data_dir, id));
    }
  }
  if (temperature == "inventory") {
    for (const auto& id : ids) {
      auto scanned = content::scan_local_mods(*state, id);
      if (!scanned || !content::write_catalog_cache(data_dir, id, *scanned)) {
        fmt::print(stderr, "bench_updates: the inventory of {} was not written\n", id);
        return 1;
      }
    }
  }
  platform::HeadlessApp app;
  const auto start = Steady::now();
  content::check_mod_updates(app, state, runtime::make_cancel_flag());
  const double ms = ms_since(start);
  std::size_t rows = 0, known = 0, updates = 0;
  for (const auto& id : ids) {
    for (const auto& row : content::load_update_cache(data_dir, id).rows) {
      ++rows;
      known += row.project_id.has_value();
      updates += row.update.has_value();
    }
  }
  std::size_t events = 0;
  for (const auto& event : app.events()) events += event.first == content::kModsUpdatedEvent;
  fmt::print("{:.1f} {} {} {} {}\n", ms, rows, known, updates, events);
  return 0;
}

int run_hash(const fs::path& folder) {
  std::vector<fs::path> jars;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".jar") jars.push_back(entry.path());
  std::ranges::sort(jars);
  const auto start = Steady::now();
  for (const auto& jar : jars) {
    auto sha1 = content::sha1_regular_file(jar);
    if (!sha1) {
      fmt::print(stderr, "bench_updates: {}: {}\n", jar.string(), sha1.error());
      return 1;
    }
  }
  fmt::print("{:.1f} {}\n", ms_since(start), jars.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  quendari::platform::use_heap_policy();  // as the launcher does at start-up
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "check") return run_check(args[1], args[2], args[3]);
  if (args.size() == 2 && args[0] == "hash") return run_hash(args[1]);
  fmt::print(stderr, "usage: see the head of bench_updates.cpp\n");
  return 2;
}
