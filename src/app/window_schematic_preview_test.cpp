// The schematic 3D preview in the real window: WebKitGTK under a virtual X
// server with software GL. The page probe walks to the schematic tab of a
// prepared instance, opens one preview and reads the canvas back; the window
// is photographed while the preview shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "schematics/schematics_test_support.hpp"
#include "tests/fakes/child_process.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/schematic_documents.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kPreviewInstanceId = "8e1f0c3a-6d2b-4f7e-9a15-3c4d5e6f7a8b";

// Clicks through the page as a user would, each step waiting for what the
// page renders. Answers the canvas's distinct colours with their pixel counts
// and the colour mesh the core sent (instance id spliced in at INSTANCE).
constexpr const char* kPreviewProbe = R"(
  const until = async (find, what) => {
    for (let i = 0; i < 600; i++) {
      const found = find();
      if (found) return found;
      await new Promise((r) => setTimeout(r, 50));
    }
    throw new Error("not shown: " + what);
  };
  const byText = (selector, text) => [...document.querySelectorAll(selector)].find((el) => el.textContent.trim() === text);
  // At once, as the page has just loaded: the frame must follow a link
  // taken before its own start-up has settled.
  document.querySelector('.sidebar-link[data-section="worlds"]').click();
  (await until(() => byText('[role="tab"]', "原理图"), "the worlds page")).click();
  const row = '.schematic-row[data-schematic="house.schem"]';
  await until(() => document.querySelector(row + " img.schematic-thumb"), "thumbnail");
  (await until(() => byText(row + " button", "3D 预览"), "preview button")).click();
  const canvas = await until(() => document.querySelector('[data-testid="schematic-canvas"][data-drawn="true"]'), "drawn canvas");
  const copy = document.createElement("canvas");
  copy.width = canvas.width;
  copy.height = canvas.height;
  const context = copy.getContext("2d");
  context.drawImage(canvas, 0, 0);
  const data = context.getImageData(0, 0, copy.width, copy.height).data;
  const drawn = {};
  for (let i = 0; i < data.length; i += 4) {
    const key = data[i] + "," + data[i + 1] + "," + data[i + 2];
    drawn[key] = (drawn[key] ?? 0) + 1;
  }
  const reply = await window.webkit.messageHandlers.quendari.postMessage({
    cmd: "schematic_preview", args: { id: "INSTANCE", name: "house.schem", precise: false } });
  const mesh = reply.ok;
  const bytes = Uint8Array.from(atob(mesh.mesh_base64), (c) => c.charCodeAt(0));
  const stride = mesh.mesh_format === "xyz-rgba16" ? 16 : 24;
  const colours = new Set();
  for (let i = 0; i < bytes.length; i += stride)
    colours.add(bytes[i + stride - 4] + "," + bytes[i + stride - 3] + "," + bytes[i + stride - 2]);
  await new Promise((r) => setTimeout(r, 300));
  return JSON.stringify({ drawn, mesh: [...colours], vertices: mesh.vertex_count, bytes: bytes.length, stride,
                          title: document.querySelector('[data-testid="schematic-preview"] .dialog-title')?.textContent });
)";

// The canvas's clear colour, which shows around the model.
constexpr const char* kPreviewBackground = "27,31,39";

bool window_tool_present(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::map<std::string, std::string> window_report(const std::string& text) {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    auto eq = line.find('=');
    if (eq != std::string::npos && line.find(':') > eq) out[line.substr(0, eq)] = line.substr(eq + 1);
    if (line.starts_with("out: page-probe: ")) out["probe"] = line.substr(17);
    if (line.starts_with("out: page-probe-error: ")) out["probe_error"] = line.substr(23);
  }
  return out;
}

TEST(WindowSchematicPreview, DrawsTheMeshColoursInTheRealWindow) {
  for (auto tool : {"Xvfb", "xdotool", "xprop", "xwininfo", "import"})
    if (!window_tool_present(tool)) GTEST_SKIP() << tool << " is not installed";
  fakes::TempDir scratch;
  const fs::path data = scratch / "app.tolvaren.launcher";
  const fs::path game = scratch / "builds";
  // Stone and planks alternating with one hole, as in the browser test.
  fakes::SpongeDocument house{.dims = {3, 2, 2},
                              .palette = {{"minecraft:air", 0}, {"minecraft:stone", 1}, {"minecraft:oak_planks", 2}},
                              .values = {1, 2, 1, 2, 1, 2, 2, 1, 0, 1, 2, 1}};
  fakes::write_file(game / "schematics" / "house.schem", fakes::sponge_bytes(house));
  fakes::write_file(scratch / "meminfo", schematics::testing::meminfo_text(12'000, 6'000));
  const json instance{{"id", kPreviewInstanceId}, {"name", "建筑工坊"},    {"version", "1.20.1"},
                      {"loader", "原版"},         {"game_dir", game.string()}, {"managed", true},
                      {"memory_mb", 0},            {"last_played", nullptr},  {"created_at", 1765800000},
                      {"auto_tolvaren_game", false}};
  fakes::write_file(data / "state.json", json{{"format_version", 4},
                                              {"settings", json::object()},
                                              {"instances", {instance}},
                                              {"accounts", json::array()}}
                                             .dump());

  auto env = fakes::current_environment();
  env["XDG_DATA_HOME"] = scratch.path().string();
  env["HOME"] = scratch.path().string();
  env["QUENDARI_MEMINFO"] = (scratch / "meminfo").string();
  env["QUENDARI_CONNECT_TO"] = "::127.0.0.1:1";
  std::string probe_text = kPreviewProbe;
  probe_text.replace(probe_text.find("INSTANCE"), 8, kPreviewInstanceId);
  env["QUENDARI_TEST_PAGE_PROBE"] = probe_text;
  env.erase("DISPLAY");
  env.erase("WAYLAND_DISPLAY");
  env.erase("QUENDARI_CHANNEL");
  const fs::path shots = QUENDARI_SCREENSHOT_DIR;
  fs::create_directories(shots);
  const fs::path screenshot = shots / "window-schematic-preview.png";
  fs::remove(screenshot);
  auto result = fakes::run_child({"bash", (fakes::source_dir() / "tests/window/with_xvfb.sh").string(), "1600x1000x24", "bash",
                                  (fakes::source_dir() / "tests/window/drive_window.sh").string(),
                                  std::getenv("QUENDARI_BINARY"), screenshot.string()},
                                 env, {}, std::chrono::seconds(150));
  auto seen = window_report(result.out);
  SCOPED_TRACE(result.out + result.err);
  ASSERT_FALSE(seen["window"].empty());
  ASSERT_EQ(seen["probe_error"], "");
  auto probe = json::parse(seen["probe"], nullptr, false);
  ASSERT_TRUE(probe.is_object()) << seen["probe"];
  EXPECT_EQ(probe["title"], "3D 预览：house.schem");
  EXPECT_EQ(probe["bytes"].get<int>(), probe["vertices"].get<int>() * probe["stride"].get<int>());

  std::set<std::string> mesh;
  for (const auto& colour : probe["mesh"]) mesh.insert(colour.get<std::string>());
  ASSERT_FALSE(mesh.empty());
  int shown = 0;
  for (const auto& [colour, count] : probe["drawn"].items()) {
    if (colour == kPreviewBackground) continue;
    ++shown;
    EXPECT_TRUE(mesh.contains(colour)) << "canvas colour " << colour << " (" << count << " pixels) is none of the mesh's";
  }
  EXPECT_TRUE(probe["drawn"].contains(kPreviewBackground)) << "the background shows around the model";
  EXPECT_GE(shown, 3) << "several faces show";
  EXPECT_TRUE(fs::exists(screenshot));
  EXPECT_EQ(seen["exit"], "0");
}

}  // namespace
}  // namespace quendari::app
