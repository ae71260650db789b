#pragma once
// Game resources made by the tests: blockstates, models and PNG textures
// written into a jar or a pack folder, never taken from the game.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "content/preview_images.hpp"
#include "schematics/block_models.hpp"
#include "schematics/schematic_reader.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/zip_fixture.hpp"

namespace quendari::schematics::testing {

using Rgba = std::array<std::uint8_t, 4>;

// A PNG of w × h pixels: `top` for the first `top_rows` rows, `rest` below.
inline std::string png(std::uint32_t w, std::uint32_t h, Rgba top, std::uint32_t top_rows = ~0u, Rgba rest = {}) {
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const Rgba& c = y < top_rows ? top : rest;
      rgba.insert(rgba.end(), c.begin(), c.end());
    }
  }
  return content::encode_preview_png(w, h, rgba).value();
}

// A cube element whose six faces use "#all" and cull toward themselves.
inline nlohmann::json cube_element(std::array<int, 3> from = {0, 0, 0}, std::array<int, 3> to = {16, 16, 16}) {
  nlohmann::json faces = nlohmann::json::object();
  for (const char* face : {"down", "up", "north", "south", "west", "east"}) {
    faces[face] = {{"texture", "#all"}, {"cullface", face}};
  }
  return {{"from", from}, {"to", to}, {"faces", faces}};
}

struct GameResources {
  std::vector<fakes::ZipEntry> entries;

  GameResources& add(const std::string& path, std::string content) {
    entries.push_back({path, std::move(content)});
    return *this;
  }
  GameResources& blockstate(const std::string& block, const nlohmann::json& document) {
    return add("assets/minecraft/blockstates/" + block + ".json", document.dump());
  }
  GameResources& model(const std::string& name, const nlohmann::json& document) {
    return add("assets/minecraft/models/" + name + ".json", document.dump());
  }
  GameResources& texture(const std::string& name, std::string png_bytes) {
    return add("assets/minecraft/textures/" + name + ".png", std::move(png_bytes));
  }
  // A plain block: one cube model textured with block/<name>.
  GameResources& cube_block(const std::string& name, Rgba color = {120, 120, 120, 255}) {
    blockstate(name, {{"variants", {{"", {{"model", "block/" + name}}}}}});
    model("block/" + name, {{"textures", {{"all", "block/" + name}}}, {"elements", {cube_element()}}});
    return texture("block/" + name, png(16, 16, color));
  }

  void write_jar(const std::filesystem::path& path) const { fakes::write_zip(path, entries); }
  void write_folder(const std::filesystem::path& folder) const {
    for (const auto& entry : entries) fakes::write_file(folder / entry.name, entry.content);
  }
};

// A schematic record with only a palette, for the model builder.
inline ParsedSchematic palette_of(std::vector<std::string> names) {
  ParsedSchematic parsed;
  parsed.palette = {"minecraft:air"};
  for (auto& name : names) parsed.palette.push_back(std::move(name));
  return parsed;
}

}  // namespace quendari::schematics::testing
