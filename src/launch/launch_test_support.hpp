/*
 * Builds a throwaway launcher for tests: a scratch folder, an AppState whose configuration lists
 * one instance, and a headless application that manages this state. The constructor finishes the
 * wiring, so a test can use ctx() at once to reach both objects.
 */
#pragma once
// A launcher state over a scratch data folder with one instance, for the
// launch tests.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/headless_app.hpp"
#include "state/app_context.hpp"
#include "state/app_state.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::launch::testing {

struct LaunchFixture {
  // Declared first so that it is destroyed last, after the fixture has let go of the state and the
  // application.
  fakes::TempDir dir;
  std::shared_ptr<platform::HeadlessApp> app = std::make_shared<platform::HeadlessApp>();
  std::shared_ptr<state::AppState> state = std::make_shared<state::AppState>();

  explicit LaunchFixture(std::string instance_id = "inst", const std::string& data_folder = "data") {
    state->data_dir = dir / data_folder;
    std::filesystem::create_directories(state->data_dir);
    state::Instance instance;
    instance.id = std::move(instance_id);
    instance.name = "测试实例";
    instance.version = "1.20.1";
    // Only the path is recorded; unlike the data folder, the game folder is not created here.
    instance.game_dir = (dir / "game").string();
    (*state->config.lock())->instances.push_back(instance);
    app->manage(state);
  }
  state::AppContext ctx() { return state::AppContext{*app, state}; }
  std::filesystem::path options_file(const std::string& id = "inst") const {
    return state->data_dir / "instance-options" / (id + ".json");
  }
};

using fakes::read_file;
using fakes::write_file;

}  // namespace quendari::launch::testing
