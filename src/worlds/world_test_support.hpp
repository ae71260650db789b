#pragma once
// An application state holding one instance whose game folder is a fresh temp
// folder, and helpers to lay saves into it.
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/headless_app.hpp"
#include "state/app_context.hpp"
#include "tests/fakes/nbt_builder.hpp"
#include "tests/fakes/region_builder.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::worlds::testing {

struct WorldFixture {
  fakes::TempDir game;
  std::shared_ptr<platform::HeadlessApp> app = std::make_shared<platform::HeadlessApp>();
  std::shared_ptr<state::AppState> state = std::make_shared<state::AppState>();

  WorldFixture() {
    state::Instance instance;
    instance.id = "inst";
    instance.name = "实例";
    instance.game_dir = game.path().string();
    (*state->config.lock())->instances.push_back(instance);
    app->manage(state);
  }
  state::AppContext ctx() { return state::AppContext{*app, state}; }

  std::filesystem::path save(const std::string& name) { return game / "saves" / name; }

  // A save whose level.dat holds `document` (raw NBT), gzip-packed.
  std::filesystem::path make_save(const std::string& name, const std::string& document) {
    fakes::write_file(save(name) / "level.dat", fakes::gzip_bytes(document));
    return save(name);
  }
};

}  // namespace quendari::worlds::testing
