/*
 * Starts a server child on two pipes, collects it later, and writes to pipes without letting
 * SIGPIPE act on the process. start() creates the pipes, describes the child's descriptors and
 * attributes, spawns it and returns an object holding the pid and this side's two pipe ends.
 * wait() relies on that pid until the child is collected. write_pipe_quietly() shares no state
 * with the class and works on whatever descriptor it is given.
 */
#include "platform/server_process.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "core/system_error.hpp"
#include "platform/spawn_parts.hpp"

namespace quendari::platform {

std::expected<ServerProcess, ServerStartError> ServerProcess::start(const ServerCommand& command) {
  auto input = make_pipe();
  if (!input) return std::unexpected(ServerStartError{ServerStartError::Kind::input_pipe, input.error()});
  auto output = make_pipe();
  if (!output) return std::unexpected(ServerStartError{ServerStartError::Kind::output_pipe, output.error()});

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // The child performs these actions in the order added, so the pipe ends must be copied to 0 and
  // 1 before the close from 3 upward removes the originals.
  posix_spawn_file_actions_adddup2(&actions, input->read.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, output->write.get(), 1);
  if (command.stderr_fd >= 0) posix_spawn_file_actions_adddup2(&actions, command.stderr_fd, 2);
  else posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Nothing else of the launcher's (listeners, connections, files) reaches the server.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!command.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, command.cwd.c_str());
  set_own_group_and_default_signals(attr);

  std::vector<std::string> argv_text{command.program.string()};
  argv_text.insert(argv_text.end(), command.args.begin(), command.args.end());
  auto argv = argv_pointers(argv_text);
  auto env_text = environment_without({});
  auto envp = argv_pointers(env_text);
  pid_t pid = 0;
  // The error number is the return value itself, not errno.
  const int rc = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected(ServerStartError{ServerStartError::Kind::spawn, system_error_text(rc)});
  // The child's pipe ends close in this process on return; a write end kept here would stop the
  // output from ever reaching end of file.
  return ServerProcess(pid, std::move(input->write), std::move(output->read));
}

bool ServerProcess::wait() {
  if (pid_ <= 0) return false;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  // The system may reuse a collected pid, so it is forgotten and a second wait() answers false.
  pid_ = -1;
  return true;
}

bool write_pipe_quietly(int fd, std::string_view bytes) {
  // SIGPIPE is held back on this thread while writing; one raised by this
  // write is taken off the thread's pending set before the mask is restored.
  sigset_t pipe_only, previous;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t pending_before;
  sigemptyset(&pending_before);
  sigpending(&pending_before);
  const bool was_pending = sigismember(&pending_before, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
  bool ok = true;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      // A SIGPIPE that was already pending merges with the new one, so it is left in place.
      if (errno == EPIPE && !was_pending) {
        const timespec none{0, 0};
        while (sigtimedwait(&pipe_only, nullptr, &none) < 0 && errno == EINTR) {
        }
      }
      break;
    }
    // A pipe may take fewer bytes than offered: if 4 of 10 are written, the remaining 6 go round
    // again.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return ok;
}

}  // namespace quendari::platform
