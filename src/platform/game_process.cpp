#include "platform/game_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/system_error.hpp"
#include "platform/spawn_parts.hpp"

namespace quendari::platform {

Result<GameProcess> GameProcess::start(const GameCommand& command) {
  auto out = make_pipe();
  if (!out) return fail(out.error());
  auto err = make_pipe();
  if (!err) return fail(err.error());

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_adddup2(&actions, out->write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err->write.get(), 2);
  // The game gets no descriptor of the launcher's (listeners, connections,
  // files), whoever opened it and however.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!command.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, command.cwd.c_str());
  set_own_group_and_default_signals(attr);

  std::vector<std::string> argv_text{command.program.string()};
  argv_text.insert(argv_text.end(), command.args.begin(), command.args.end());
  auto argv = argv_pointers(argv_text);
  auto env_text = environment_without(command.unset_env);
  auto envp = argv_pointers(env_text);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail(system_error_text(rc));
  // Only the game holds the write ends now: the copiers see the end of each
  // stream when the game and whatever it started have closed them.
  return GameProcess(pid, std::move(out->read), std::move(err->read));
}

std::optional<int> GameProcess::wait_for_end() {
  siginfo_t info{};
  while (true) {
    info = {};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) == 0) break;
    if (errno != EINTR) return std::nullopt;
  }
  if (info.si_code == CLD_EXITED) return info.si_status;
  return 128 + info.si_status;
}

void GameProcess::reap() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

Status terminate_process_group(int process_group) {
  if (process_group <= 0) return fail(system_error_text(ESRCH));
  if (::kill(-process_group, SIGTERM) != 0) return fail(last_system_error());
  return ok();
}

}  // namespace quendari::platform
