#pragma once
// An instance on disk for the content tests: a data folder, a game folder,
// a version record in the shared store, and jars made with libzip.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "install/version_store_test_support.hpp"
#include "state/app_state.hpp"
#include "tests/fakes/temp_dir.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/zip_fixture.hpp"

namespace quendari::content::testing {

namespace fs = std::filesystem;

using fakes::read_file;
using fakes::write_file;

// A Fabric library list and a plain one.
inline nlohmann::json fabric_libraries() {
  return nlohmann::json::parse(R"([{"name":"net.fabricmc:fabric-loader:0.15.11"}])");
}

// Names of the entries of a folder, sorted; empty when it does not exist.
inline std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ContentInstance {
 public:
  fakes::TempDir dir;
  std::shared_ptr<state::AppState> state = std::make_shared<state::AppState>();
  state::Instance instance;

  // A managed instance "inst" whose version "<game>-loader" inherits from
  // the game version `game` and adds `libraries`.
  explicit ContentInstance(const nlohmann::json& libraries = fabric_libraries(), std::string loader = "Fabric",
                           const std::string& game = "1.20.1") {
    state->data_dir = dir / "data";
    instance.id = "inst";
    instance.name = "测试实例";
    instance.version = game + "-loader";
    instance.loader = std::move(loader);
    instance.game_dir = (dir / "game").string();
    instance.managed = true;
    fs::create_directories(game_dir());
    install::testing::write_record(store(), game, {{"id", game}});
    install::testing::write_record(store(), instance.version,
                                  {{"id", instance.version}, {"inheritsFrom", game}, {"libraries", libraries}});
    (*state->config.lock())->instances.push_back(instance);
  }

  fs::path store() const { return state->data_dir / "cache"; }
  fs::path game_dir() const { return instance.game_dir; }
  fs::path mods() const { return game_dir() / "mods"; }

  // A jar in `mods` with the given entries.
  fs::path jar(const std::string& name, const std::vector<fakes::ZipEntry>& entries) const {
    fs::create_directories(mods());
    fakes::write_zip(mods() / name, entries);
    return mods() / name;
  }
};

}  // namespace quendari::content::testing
