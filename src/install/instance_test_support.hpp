#pragma once
// A data folder with listed instances for the instance-command tests, and a
// way to read back state.json.
#include <filesystem>
#include <fstream>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/uuid.hpp"
#include "install/version_store_test_support.hpp"
#include "state/app_state.hpp"
#include "state/record_reader.hpp"
#include "tests/fakes/stretch_clock.hpp"
#include "tests/fakes/temp_dir.hpp"

// Test failures show the text of a result, not its bytes.
namespace std {
inline void PrintTo(const expected<string, string>& result, ostream* out) {
  *out << (result ? "value \"" + *result + "\"" : "failure \"" + result.error() + "\"");
}
inline void PrintTo(const expected<void, string>& result, ostream* out) {
  *out << (result ? string("ok") : "failure \"" + result.error() + "\"");
}
}  // namespace std

namespace quendari::install::testing {

namespace fs = std::filesystem;

inline std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::string> entry_names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class InstanceData {
 public:
  fakes::TempDir dir;
  std::shared_ptr<state::AppState> state = std::make_shared<state::AppState>();
  std::shared_ptr<fakes::StretchClock> clock = std::make_shared<fakes::StretchClock>();

  InstanceData() {
    state->data_dir = dir / "data";
    state->clock = clock;
    fs::create_directories(state->data_dir);
  }

  fs::path data() const { return state->data_dir; }
  fs::path store() const { return data() / "cache"; }

  // A managed instance in instances/<id> of game version `game` (a plain
  // record in the shared store) with the given loader.
  state::Instance add_managed(const std::string& loader = "Fabric", const std::string& game = "1.20.1",
                              std::string id = new_uuid_v4()) {
    state::Instance instance;
    instance.id = std::move(id);
    instance.name = "实例";
    instance.version = game;
    instance.loader = loader;
    instance.game_dir = (data() / "instances" / instance.id).string();
    instance.managed = true;
    instance.created_at = 1700000000;
    instance.auto_tolvaren_game = loader == "Fabric";
    fs::create_directories(instance.game_dir);
    write_record(store(), game, {{"id", game}});
    // A loader instance runs the loader's record built on the game's.
    if (loader == "Fabric" || loader == "Quilt") {
      const std::string library = loader == "Fabric" ? "net.fabricmc:fabric-loader:0.16.9" : "org.quiltmc:quilt-loader:0.27.1";
      instance.version = game + "-" + loader;
      write_record(store(), instance.version,
                   {{"id", instance.version}, {"inheritsFrom", game},
                    {"libraries", nlohmann::json::array({{{"name", library}}})}});
    }
    add(instance);
    return instance;
  }

  void add(const state::Instance& instance) { (*state->config.lock())->instances.push_back(instance); }
  std::vector<state::Instance> listed() { return (*state->config.lock())->instances; }

  // The instances as state.json holds them (none when it was never written).
  std::vector<state::Instance> saved() const {
    const auto text = read_bytes(data() / "state.json");
    if (text.empty()) return {};
    return state::read_database(text).value().instances;
  }
};

}  // namespace quendari::install::testing
