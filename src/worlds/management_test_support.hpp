/*
 * Builds a launcher state in a scratch directory and calls handlers on it without a dispatcher.
 * WorldsFixture creates the data and game folders, registers one instance and hands out contexts
 * over the same app and state, so a later call sees what an earlier one changed. The two helper
 * classes set up conditions a plain folder can't give: a second file system, and a lock owned by
 * another process.
 */
#pragma once
// A launcher state with one instance and scratch folders, for calling the
// world-management handlers directly.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
  // A folder that can't be opened gives an empty list instead of an exception.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) names.push_back(entry.path().filename().string());
  // Directory order is unspecified; sorting lets tests compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// Whether any name under `dir` (recursively) starts with `prefix`.
inline bool has_entry_starting_with(const fs::path& dir, std::string_view prefix) {
  // An error while opening or stepping ends the walk, so false also covers a missing folder.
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
    // Equal st_dev values mean both paths share one file system; path_ then stays empty and
    // available() is false.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(fs::temp_directory_path().c_str(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev) {
      return;
    }
    path_ = fs::path("/dev/shm") / ("quendari-test-" + new_uuid_v4());
    fs::create_directories(path_);
  }
  ~OtherFileSystemDir() {
    // The error_code overload keeps a failed cleanup from throwing out of the destructor.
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

// A child process holding a record lock (fcntl F_SETLK) on a file, as the
// game's Java holds session.lock while a world is open.
class RecordLockHolder {
 public:
  explicit RecordLockHolder(const fs::path& file) {
    // `ready` brings one status byte to the parent. `release` never carries data: closing its
    // write end is the signal.
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    // Record locks belong to a process and don't conflict with that process's own requests, so the
    // lock has to sit in a child for the parent to be refused.
    child_ = ::fork();
    if (child_ == 0) {
      ::close(release[1]);
      const int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0644);
      struct flock whole {};
      // l_start and l_len stay 0 from the initialisation, which covers the whole file whatever its
      // size.
      whole.l_type = F_WRLCK;
      whole.l_whence = SEEK_SET;
      const char status = (fd >= 0 && ::fcntl(fd, F_SETLK, &whole) == 0) ? 'y' : 'n';
      (void)!::write(ready[1], &status, 1);
      char byte;
      (void)!::read(release[0], &byte, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char status = 0;
    // Blocks until the child has tried the lock, so holding() is settled once the constructor
    // returns. If the fork failed or the child died first, no write end is left, read returns 0
    // and holding_ stays false.
    holding_ = ::read(ready[0], &status, 1) == 1 && status == 'y';
    ::close(ready[0]);
  }
  ~RecordLockHolder() {
    // End-of-file wakes the child, which exits and drops the lock. Waiting before this close would
    // hang.
    if (release_ >= 0) ::close(release_);
    if (child_ > 0) ::waitpid(child_, nullptr, 0);
  }
  RecordLockHolder(const RecordLockHolder&) = delete;
  RecordLockHolder& operator=(const RecordLockHolder&) = delete;
  bool holding() const { return holding_; }

 private:
  pid_t child_ = -1;
  int release_ = -1;
  bool holding_ = false;
};

struct WorldsFixture {
  fakes::TempDir root;
  // Members initialise in declaration order, so root must stay above the paths built from it.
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
