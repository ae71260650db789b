// Driver of the icon benchmark (see run.sh), in process against a loopback
// CDN:
//   (a) pack_icons over 8 packs (4 archives, 4 folders, each icon a
//       1,024 × 1,024 PNG under 2 MiB): empty thumbnail cache vs all cached;
//   (b) mod_icons_refresh of 16 icons (PNG, JPEG, SVG up to 256 KiB): empty
//       cache vs all fresh (no request then), and mod_icons_cached of the same.
// Each figure is the best of REPEAT runs.
//
//   bench_icons <REPEAT>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "content/mod_icons.hpp"
#include "content/pack_icons.hpp"
#include "content/preview_images.hpp"
#include "platform/headless_app.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/temp_dir.hpp"
#include "tests/fakes/zip_fixture.hpp"
#include "platform/heap_policy.hpp"
#include "tests/fakes/files.hpp"

namespace {

using namespace quendari;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Stops at the first wrong answer. The figures are printed at the very end of main, so a failed
// run reports none.
[[noreturn]] void die(const std::string& message) {
  fmt::print(stderr, "bench_icons: {}\n", message);
  std::exit(1);
}

using quendari::fakes::write_file;

// A 1,024 × 1,024 picture with some texture, well under 2 MiB as PNG.
std::string pack_png(int seed) {
  std::vector<std::uint8_t> rgba(1024 * 1024 * 4);
  for (std::size_t y = 0; y < 1024; ++y) {
    for (std::size_t x = 0; x < 1024; ++x) {
      std::uint8_t* p = &rgba[(y * 1024 + x) * 4];
      // The seed changes only the red channel, which is enough to give each pack a different
      // picture.
      p[0] = static_cast<std::uint8_t>(x ^ y ^ seed);
      // The cast keeps the low eight bits, so the gradient wraps: x = 600, y = 0 gives 1800 >> 2 =
      // 450, stored as 194.
      p[1] = static_cast<std::uint8_t>((x * 3 + y) >> 2);
      p[2] = static_cast<std::uint8_t>((y * 5) >> 3);
      p[3] = 255;
    }
  }
  auto png = content::encode_preview_png(1024, 1024, rgba);
  // Checks the benchmark's own input: a PNG of exactly 2 MiB is already refused.
  if (!png || png->size() >= 2'097'152) die("pack icon too large");
  return *png;
}

// Keeps the head and fills up to size. The size must not be below the head's length, or resize
// would cut the head.
std::string padded(std::string head, std::size_t size, char fill) {
  head.resize(size, fill);
  return head;
}

template <class Fn>
double best_ms(int repeat, Fn&& fn) {
  // -1 marks that no run has finished, so the first time is always taken. It would be returned if
  // repeat were 0, which main rules out.
  double best = -1;
  for (int i = 0; i < repeat; ++i) {
    auto start = Clock::now();
    fn(i);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (best < 0 || ms < best) best = ms;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  quendari::platform::use_heap_policy();  // as the launcher does at start-up
  // atoi yields 0 for text that is not a number, and max turns that into one run. Without an
  // argument there are five.
  const int repeat = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  fakes::TempDir dir;
  fakes::FakeServer server;
  auto state = std::make_shared<state::AppState>();
  state->data_dir = dir / "data";
  // Lets the commands use the real CDN address while the connections go to the local server.
  state->net_overrides = server.overrides();
  state::Instance instance;
  instance.id = "bench";
  instance.name = "bench";
  // The packs written below must lie under this folder, in resourcepacks, to belong to the
  // instance named in pack_args.
  instance.game_dir = (dir / "game").string();
  (*state->config.lock())->instances.push_back(instance);
  platform::HeadlessApp app;
  state::AppContext ctx{app, state};

  // (a) packs
  std::vector<std::string> names;
  for (int i = 0; i < 8; ++i) {
    const fs::path packs = dir / "game" / "resourcepacks";
    if (i < 4) {
      fs::create_directories(packs);
      const std::string name = fmt::format("pack{}.zip", i);
      fakes::write_zip(packs / name, {{"pack.mcmeta", "{}"}, {"pack.png", pack_png(i)}});
      names.push_back(name);
    } else {
      const std::string name = fmt::format("Pack{}", i);
      write_file(packs / name / "pack.png", pack_png(i));
      names.push_back(name);
    }
  }
  const json pack_args = {{"id", "bench"}, {"kind", "resources"}, {"names", names}};
  auto run_packs = [&] {
    auto answer = content::pack_icons_command(ctx, pack_args);
    // A missing thumbnail ends the benchmark, because a run that skipped work would look fast.
    if (!answer) die(answer.error());
    for (const auto& entry : *answer)
      if (entry["image"].is_null()) die("a pack got no thumbnail");
  };
  const fs::path pack_cache = state->data_dir / "cache" / "pack-icons";
  double packs_cold = best_ms(repeat, [&](int) {
    // Emptied before every run, otherwise only the first would be cold. The deletion happens
    // inside the timed call, so it counts towards the cold figure.
    fs::remove_all(pack_cache);
    run_packs();
  });
  // Has to come after the cold runs, the last of which leaves the thumbnails this one reads.
  double packs_cached = best_ms(repeat, [&](int) { run_packs(); });

  // (b) remote icons
  std::vector<std::string> sources;
  for (int i = 0; i < 16; ++i) {
    std::string body;
    // The length 24 is explicit because the text contains zero bytes, where a plain C string would
    // end. It covers the signature (8), chunk length (4), IHDR (4), width (4) and height (4), both
    // 128.
    std::string png_head = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x80\0\0\0\x80", 24);
    // Cycles through PNG, JPEG and SVG, giving 6, 5 and 5 icons. The PNG sizes grow with i, up to
    // 65,536 + 150,000 = 215,536 bytes at i = 15, still below 256 KiB.
    if (i % 3 == 0) body = padded(png_head, 64 * 1024 + i * 10000, 'p');
    else if (i % 3 == 1) body = padded("\xFF\xD8\xFF\xE0", 200 * 1024, 'j');
    else body = "<svg xmlns=\"http://www.w3.org/2000/svg\">" + std::string(100 * 1024, ' ') + "<rect width=\"1\"/></svg>";
    const std::string path = fmt::format("/data/p{}/icon", i);
    server.route("cdn.modrinth.com", path, {.body = body});
    sources.push_back("https://cdn.modrinth.com" + path);
  }
  const json icon_args = {{"sources", sources}};
  const fs::path icon_cache = state->data_dir / "cache" / "mod-icons";
  double refresh_cold = best_ms(repeat, [&](int) {
    fs::remove_all(icon_cache);
    auto answer = content::mod_icons_refresh_command(ctx, icon_args);
    if (!answer || answer->size() != 16) die("refresh did not answer 16 icons");
  });
  // Taken after the cold runs, so any later increase comes from the fresh ones.
  const std::size_t requests_before = server.requests().size();
  double refresh_fresh = best_ms(repeat, [&](int) {
    auto answer = content::mod_icons_refresh_command(ctx, icon_args);
    if (!answer || answer->size() != 16) die("fresh refresh did not answer 16 icons");
  });
  if (server.requests().size() != requests_before) die("a fresh refresh made requests");
  // Relies on the icons the refresh runs left in the cache, so it must stay behind them.
  double cached = best_ms(repeat, [&](int) {
    auto answer = content::mod_icons_cached_command(ctx, icon_args);
    if (!answer || answer->size() != 16) die("cached did not answer 16 icons");
  });

  // The target is only printed for comparison; missing it does not change the exit code.
  fmt::print("pack_icons, 8 packs      cold {:9.2f} ms  cached {:7.2f} ms  cached/cold {:.4f} (target <= 0.05)\n",
             packs_cold, packs_cached, packs_cached / packs_cold);
  fmt::print("mod_icons_refresh, 16    cold {:9.2f} ms  fresh  {:7.2f} ms  fresh/cold  {:.4f}\n", refresh_cold,
             refresh_fresh, refresh_fresh / refresh_cold);
  fmt::print("mod_icons_cached, 16     {:9.2f} ms\n", cached);
}
