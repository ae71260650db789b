/*
 * Recognises a game across launcher restarts by its pid together with the start time of its
 * process, since a pid alone may have been reused. The record is written while the game lives; at
 * start-up it is read back for each configured instance and either cleared or turned into an entry
 * in the process table with a watcher. The watcher then does the tidying up once the process is
 * gone, and emits "game-exit".
 */
#include "launch/game_record.hpp"

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "content/bounded_file.hpp"
#include "platform/process_identity.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/file_safety.hpp"

namespace quendari::launch {

namespace fs = std::filesystem;

namespace {

// Also the longest time, roughly, for which an ended game still counts as running.
constexpr auto kAdoptedPoll = std::chrono::milliseconds(500);
constexpr std::uint64_t kRecordMaxBytes = 4096;

struct GameRecord {
  int pid = 0;
  std::uint64_t start_time = 0;
};

// Gives nothing for a record that is unreadable, malformed or made for another instance; the
// caller treats all of these as stale.
std::optional<GameRecord> read_record(const fs::path& path, const std::string& instance_id) {
  auto text = content::read_file_below(path, kRecordMaxBytes);
  if (!text) return std::nullopt;
  // With exceptions turned off, broken JSON gives a discarded value, which the object check below
  // refuses.
  const auto value = nlohmann::json::parse(*text, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  const auto pid = value.find("pid");
  const auto start = value.find("start_time");
  const auto instance = value.find("instance");
  if (pid == value.end() || start == value.end() || instance == value.end() || !pid->is_number_integer() ||
      !start->is_number_unsigned() || *instance != instance_id) {
    return std::nullopt;
  }
  return GameRecord{pid->get<int>(), start->get<std::uint64_t>()};
}

// Errors go into ec and are ignored; a file that is not there is no error either.
void clear_leftovers(const fs::path& data_dir, const std::string& instance_id) {
  std::error_code ec;
  fs::remove(game_record_path(data_dir, instance_id), ec);
  fs::remove(data_dir / "runtime" / instance_id / "launch.args", ec);
}

// Not our child any more: its end is seen by polling, and its code is unknown.
void watch_adopted_game(platform::AppHandle& app, std::shared_ptr<state::AppState> state, std::string instance_id,
                        GameRecord record) {
  while (platform::live_process_start_time(record.pid) == record.start_time) std::this_thread::sleep_for(kAdoptedPoll);
  // The files go before the table entry: while the instance is listed a new launch is refused, so
  // this cannot delete the files of a fresh one. The event comes last, when the instance is
  // already free.
  clear_leftovers(state->data_dir, instance_id);
  if (auto processes = state->processes.lock()) (*processes)->erase(instance_id);
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["id"] = instance_id;
  payload["code"] = nullptr;
  (void)app.emit("game-exit", payload);
}

}  // namespace

fs::path game_record_path(const fs::path& data_dir, const std::string& instance_id) {
  return data_dir / "runtime" / instance_id / "game.json";
}

Status record_started_game(const fs::path& data_dir, const std::string& instance_id, int pid) {
  // A process that has already ended has no start time; the call then fails and writes nothing.
  const auto start = platform::live_process_start_time(pid);
  if (!start) return fail("无法记录已启动的游戏进程");
  nlohmann::ordered_json record;
  record["pid"] = pid;
  record["start_time"] = *start;
  record["instance"] = instance_id;
  return state::write_file_atomically(game_record_path(data_dir, instance_id), record.dump());
}

// Removes the record alone; launch.args stays, unlike in clear_leftovers.
void remove_game_record(const fs::path& data_dir, const std::string& instance_id) {
  std::error_code ec;
  fs::remove(game_record_path(data_dir, instance_id), ec);
}

void adopt_recorded_games(platform::AppHandle& app, const std::shared_ptr<state::AppState>& state) {
  // The ids are copied so that the config lock is released before the file work and the process
  // table's lock.
  std::vector<std::string> ids;
  if (auto config = state->config.lock()) {
    for (const auto& instance : (**config).instances) ids.push_back(instance.id);
  }
  for (const auto& id : ids) {
    const fs::path path = game_record_path(state->data_dir, id);
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link still counts as present and is
    // cleared below. Where nothing is found, nothing is removed.
    if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) continue;
    const auto record = read_record(path, id);
    // Compares an optional with a number, so a process that is gone is unequal too. A pid recorded
    // with start time 900 and now running with 1500 belongs to another process.
    if (!record || platform::live_process_start_time(record->pid) != record->start_time) {
      clear_leftovers(state->data_dir, id);
      continue;
    }
    // The entry must be made before the watcher starts; a game ending at once could otherwise be
    // erased first and then listed for good.
    if (auto processes = state->processes.lock()) {
      // The game leads its own group, so a stop still reaches all of it.
      (*processes)->insert_or_assign(id, state::RunningGame{id, record->pid, record->pid});
    }
    // app is captured by reference and must outlive the watcher; the rest is copied.
    runtime::spawn([&app, state, id, game = *record] { watch_adopted_game(app, state, id, game); });
  }
}

}  // namespace quendari::launch
