/*
 * Carries out two commands on an instance: asking its game to end, and returning the tail of its
 * run log. A stop is noted in the shared LaunchRuntime before the signal goes out, so that the
 * handling of the exit can find the request there.
 */
#include "launch/watch_commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/system_error.hpp"
#include "core/utf8.hpp"
#include "launch/game_output_copier.hpp"
#include "launch/launch_runtime.hpp"
#include "platform/game_process.hpp"
#include "state/state_file.hpp"

namespace quendari::launch {

Result<nlohmann::ordered_json> stop_instance_command(state::AppContext& ctx, const nlohmann::json& args) {
  const auto id = args.at("id").get<std::string>();
  int group = 0;
  {
    auto processes = ctx.state->processes.lock();
    if (!processes) return fail(kProcessLockFailed);
    auto it = (*processes)->find(id);
    if (it == (*processes)->end()) return fail(kNotRunning);
    // Copied out because the iterator may be used only while the table is locked.
    group = it->second.process_group;
  }
  auto runtime = ctx.app.state<LaunchRuntime>();
  if (!runtime) return fail(kStopNotRecorded);
  {
    // Recorded before signalling: the game may end at once, and an entry made afterwards could
    // come too late.
    auto requests = runtime->stop_requests.lock();
    if (!requests) return fail(kStopNotRecorded);
    (*requests)->insert(id);
  }
  // No lock is held while signalling; the exit watcher sees the end.
  if (platform::terminate_process_group(group)) return nullptr;
  // The signal failed, so the request is withdrawn; left in place, it could make a later crash
  // look like a requested stop.
  if (auto requests = runtime->stop_requests.lock()) (*requests)->erase(id);
  return fail(kStopFailed);
}

Result<nlohmann::ordered_json> read_logs_command(state::AppContext& ctx, const nlohmann::json& args) {
  const auto id = args.at("id").get<std::string>();
  auto instance = state::instance_by_id(*ctx.state, id);
  if (!instance) return fail(instance.error());
  const auto path = run_log_path(ctx.state->data_dir, id);
  // O_NONBLOCK keeps the open from hanging should the path be a FIFO without a writer.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return fail(kNoRunLog);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(last_system_error());
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // A log of 200000 bytes is read from offset 134464, one of up to 65536 bytes from 0.
  const off_t start = static_cast<off_t>(size > kRunLogTail ? size - kRunLogTail : 0);
  if (::lseek(fd.get(), start, SEEK_SET) < 0) return fail(last_system_error());
  std::string bytes(kRunLogTail, '\0');
  std::size_t got = 0;
  // One read may return less than asked, so this goes on until the window is full or the file
  // ends. The fixed buffer also bounds the answer if the log grows meanwhile.
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(last_system_error());
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return utf8_lossy(bytes);
}

}  // namespace quendari::launch
