#pragma once
// What the schematic tests share: machines of a chosen memory, an instance
// with a schematics folder, and PNG pixels decoded with libspng.
#include <spng.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base64.hpp"
#include "state/state_file.hpp"
#include "tests/fakes/commands/command_call.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::schematics::testing {

namespace fs = std::filesystem;

// A meminfo file for `total_mb` installed and `available_mb` free.
inline std::string meminfo_text(std::uint64_t total_mb, std::uint64_t available_mb) {
  return "MemTotal:       " + std::to_string(total_mb * 1024) + " kB\nMemFree:        1000 kB\nMemAvailable:   " +
         std::to_string(available_mb * 1024) + " kB\n";
}

// Points this process's machine profile at a meminfo fixture while it lives.
class MachineMemory {
 public:
  MachineMemory(std::uint64_t total_mb, std::uint64_t available_mb) {
    fakes::write_file(dir_ / "meminfo", meminfo_text(total_mb, available_mb));
    ::setenv("QUENDARI_MEMINFO", (dir_ / "meminfo").c_str(), 1);
  }
  ~MachineMemory() { ::unsetenv("QUENDARI_MEMINFO"); }
  MachineMemory(const MachineMemory&) = delete;
  MachineMemory& operator=(const MachineMemory&) = delete;

 private:
  fakes::TempDir dir_;
};


// An instance "inst" whose game folder the test fills.
struct SchematicInstance : fakes::CommandFixture {
  fakes::TempDir game;
  SchematicInstance() {
    state::Instance instance;
    instance.id = "inst";
    instance.name = "实例";
    instance.game_dir = game.path().string();
    (*state->config.lock())->instances.push_back(instance);
  }
  fs::path folder() const { return game / "schematics"; }
  fs::path put(const std::string& name, const std::string& bytes) const {
    fakes::write_file(folder() / name, bytes);
    return folder() / name;
  }
};

struct Pixels {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const { return &rgba[(std::size_t{y} * width + x) * 4]; }
};

// The PNG of a data URL or of raw bytes, as 8-bit RGBA.
inline Pixels decode_png(std::string bytes) {
  const std::string prefix = "data:image/png;base64,";
  if (bytes.starts_with(prefix)) bytes = base64_decode_canonical(bytes.substr(prefix.size())).value_or("");
  Pixels out;
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, bytes.data(), bytes.size());
  spng_ihdr ihdr{};
  if (spng_get_ihdr(ctx, &ihdr) == 0) {
    std::size_t size = 0;
    spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
    out.rgba.resize(size);
    if (spng_decode_image(ctx, out.rgba.data(), size, SPNG_FMT_RGBA8, 0) == 0) {
      out.width = ihdr.width;
      out.height = ihdr.height;
    }
  }
  spng_ctx_free(ctx);
  return out;
}

}  // namespace quendari::schematics::testing
