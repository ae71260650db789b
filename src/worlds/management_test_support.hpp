#pragma once
// A launcher state with one instance and scratch folders, for calling the
// world-management handlers directly.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/uuid.hpp"
#include "platform/headless_app.hpp"
#include "state/app_context.hpp"
#include "state/app_state.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::worlds::testing {

namespace fs = std::filesystem;

inline void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every name in a folder (not recursive).
inline std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Whether any name under `dir` (recursively) starts with `prefix`.
inline bool has_entry_starting_with(const fs::path& dir, std::string_view prefix) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->path().filename().string().starts_with(prefix)) return true;
  }
  return false;
}

// A scratch folder on another file system than the system temp folder, or an
// empty path when this machine has none at hand.
class OtherFileSystemDir {
 public:
  OtherFileSystemDir() {
    struct stat shm {}, tmp {};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(fs::temp_directory_path().c_str(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev) {
      return;
    }
    path_ = fs::path("/dev/shm") / ("quendari-test-" + new_uuid_v4());
    fs::create_directories(path_);
  }
  ~OtherFileSystemDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  OtherFileSystemDir(const OtherFileSystemDir&) = delete;
  OtherFileSystemDir& operator=(const OtherFileSystemDir&) = delete;
  bool available() const { return !path_.empty(); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct WorldsFixture {
  fakes::TempDir root;
  fs::path data_dir = root / "data";
  fs::path game_dir = root / "game";
  std::shared_ptr<platform::HeadlessApp> app = std::make_shared<platform::HeadlessApp>();
  std::shared_ptr<state::AppState> app_state = std::make_shared<state::AppState>();

  WorldsFixture() {
    fs::create_directories(data_dir);
    fs::create_directories(game_dir);
    app_state->data_dir = data_dir;
    state::Instance instance;
    instance.id = "inst";
    instance.name = "Instance";
    instance.game_dir = game_dir.string();
    (*app_state->config.lock())->instances.push_back(instance);
    app->manage(app_state);
  }

  state::AppContext ctx() { return state::AppContext{*app, app_state}; }

  template <class Handler>
  Result<nlohmann::ordered_json> call(Handler handler, const nlohmann::json& args = nlohmann::json::object()) {
    auto context = ctx();
    return handler(context, args);
  }

  void mark_running(const std::string& id = "inst") {
    (*app_state->processes.lock())->emplace(id, state::RunningGame{id, 4242});
  }

  // A save folder with a level.dat holding `level` (any bytes).
  fs::path make_save(const std::string& name, const std::string& level = "level") {
    const fs::path save = game_dir / "saves" / name;
    write_file(save / "level.dat", level);
    return save;
  }
};

}  // namespace quendari::worlds::testing
