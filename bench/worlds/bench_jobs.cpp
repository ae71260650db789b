// Driver of the jobs part of bench/worlds/run.sh: the world commands called
// in process the way the dispatcher calls them, timed from the command to the
// job's final event.
//   bench_jobs import <archive> <game dir>        world_import_start of the archive's root world
//   bench_jobs export <game dir> <save> <dest>    world_export_start, whole-save ZIP
//   bench_jobs preview <dimension dir> <x> <z>    a span-256 preview around (x, z), drawn 5 times
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/headless_app.hpp"
#include "state/app_context.hpp"
#include "state/app_state.hpp"
#include "worlds/map_preview.hpp"
#include "worlds/world_export.hpp"
#include "worlds/world_import.hpp"
#include "platform/heap_policy.hpp"

namespace w = quendari::worlds;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

struct Harness {
  std::shared_ptr<quendari::platform::HeadlessApp> app = std::make_shared<quendari::platform::HeadlessApp>();
  std::shared_ptr<quendari::state::AppState> state = std::make_shared<quendari::state::AppState>();
  std::mutex mutex;
  std::condition_variable changed;
  json done;

  explicit Harness(const std::string& game_dir) {
    quendari::state::Instance instance;
    instance.id = "bench";
    instance.game_dir = game_dir;
    (*state->config.lock())->instances.push_back(instance);
    app->manage(state);
    app->add_sink([this](const std::string& name, const nlohmann::ordered_json& payload) {
      if (name != "job-progress" || payload["done"] != true) return;
      std::lock_guard lock(mutex);
      done = json::parse(payload.dump());
      changed.notify_all();
    });
  }
  // Runs the command and waits for the job's end; prints the seconds.
  int run(quendari::Result<nlohmann::ordered_json> (*command)(quendari::state::AppContext&, const json&),
          const json& args) {
    quendari::state::AppContext ctx{*app, state};
    const auto start = Clock::now();
    auto id = command(ctx, args);
    if (!id) { std::fprintf(stderr, "%s\n", id.error().c_str()); return 1; }
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return !done.is_null(); });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!done["error"].is_null()) { std::fprintf(stderr, "%s\n", done["error"].dump().c_str()); return 1; }
    std::printf("{\"s\":%.6f}\n", seconds);
    return 0;
  }
};

}  // namespace

int main(int argc, char** argv) {
  quendari::platform::use_heap_policy();  // as the launcher does at start-up
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "import" && argc == 4) {
    Harness h(argv[3]);
    return h.run(w::world_import_start, json{{"request", {{"id", "bench"}, {"source", argv[2]}, {"prefix", ""}}}});
  }
  if (mode == "export" && argc == 5) {
    Harness h(argv[2]);
    return h.run(w::world_export_start, json{{"request", {{"id", "bench"}, {"name", argv[3]}, {"format", "zip"},
                                                           {"dimension", "overworld"}, {"destination", argv[4]}}}});
  }
  if (mode == "preview" && argc == 5) {
    const int x = std::stoi(argv[3]), z = std::stoi(argv[4]);
    (void)w::draw_map_preview(argv[2], x, z, 256);  // warm-up
    const auto start = Clock::now();
    std::uint32_t known = 0;
    for (int i = 0; i < 5; ++i) {
      auto r = w::draw_map_preview(argv[2], x, z, 256);
      if (!r) { std::fprintf(stderr, "%s\n", r.error().c_str()); return 1; }
      known = r->known_chunks;
    }
    std::printf("{\"known_chunks\":%u,\"s\":%.6f}\n", known, std::chrono::duration<double>(Clock::now() - start).count() / 5);
    return 0;
  }
  std::fprintf(stderr, "usage: bench_jobs import <zip> <game> | export <game> <save> <dest> | preview <dim> <x> <z>\n");
  return 2;
}
