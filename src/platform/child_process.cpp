/*
 * Starts a program with posix_spawn, drains its two output pipes in one poll loop and turns its
 * ending into a ChildOutcome. run_child_process makes the pipes, spawn ties their write ends to
 * the child's descriptors 1 and 2, and the loop then checks cancellation and deadline before each
 * wait. Killing by negative pid relies on the child leading its own group, so the group is killed
 * before waitpid releases that id, both in stop_group and at the normal ending.
 */
#include "platform/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/system_error.hpp"
#include "platform/spawn_parts.hpp"
#include "platform/unique_fd.hpp"

namespace quendari::platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

void keep_tail(std::string& tail, const char* data, std::size_t size, std::size_t limit) {
  tail.append(data, size);
  // With a limit of 10, a tail of 8 bytes and a block of 5 make 13, so the oldest 3 are dropped.
  if (tail.size() > limit) tail.erase(0, tail.size() - limit);
}

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
};

Result<pid_t> spawn(const ChildCommand& command, Pipe& out, Pipe& err) {
  SpawnSetup setup;
  // File actions run in the order they are added: the pipe ends must be copied to 1 and 2 before
  // everything from 3 up is closed.
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out.write.get(), 1);
  posix_spawn_file_actions_adddup2(&setup.actions, err.write.get(), 2);
  // Nothing of the launcher's above standard error reaches the child.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  if (!command.cwd.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, command.cwd.c_str());

  set_own_group_and_default_signals(setup.attr);

  std::vector<std::string> argv_text{command.program.string()};
  argv_text.insert(argv_text.end(), command.args.begin(), command.args.end());
  auto argv = argv_pointers(argv_text);
  auto env_text = environment_without(command.unset_env);
  auto envp = argv_pointers(env_text);

  pid_t pid = 0;
  // posix_spawnp searches the caller's PATH, not the one in envp, so unset_env does not alter the
  // lookup.
  const bool bare_name = command.program.string().find('/') == std::string::npos;
  const int rc = bare_name ? ::posix_spawnp(&pid, argv[0], &setup.actions, &setup.attr, argv.data(), envp.data())
                           : ::posix_spawn(&pid, argv[0], &setup.actions, &setup.attr, argv.data(), envp.data());
  if (rc != 0) return fail(system_error_text(rc));
  return pid;
}

void stop_group(pid_t pid) {
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

Result<ChildOutcome> run_child_process(const ChildCommand& command, const ChildLimits& limits) {
  auto out = make_pipe();
  if (!out) return fail(std::move(out.error()));
  auto err = make_pipe();
  if (!err) return fail(std::move(err.error()));
  const auto started = SteadyClock::now();
  auto pid = spawn(command, *out, *err);
  if (!pid) return fail(std::move(pid.error()));
  // While the parent holds a write end, read on that pipe can never report the end of the output.
  out->write.reset();
  err->write.reset();

  ChildOutcome outcome;
  UniqueFd* streams[2] = {&out->read, &err->read};
  std::string* tails[2] = {&outcome.out, &outcome.err};
  int status = 0;
  char block[16384];
  while (true) {
    if (runtime::is_cancelled(limits.cancel)) {
      stop_group(*pid);
      outcome.end = ChildOutcome::End::cancelled;
      return outcome;
    }
    auto wait = limits.poll;
    if (limits.deadline) {
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started);
      if (elapsed >= *limits.deadline) {
        stop_group(*pid);
        outcome.end = ChildOutcome::End::timed_out;
        return outcome;
      }
      // With a poll of 120 ms, a deadline of 300 and 250 elapsed, the wait shrinks to 50.
      wait = std::min(wait, *limits.deadline - elapsed);
    }
    pollfd fds[2];
    nfds_t count = 0;
    int which[2];
    for (int i = 0; i < 2; ++i) {
      // A closed stream leaves fds compacted: once standard output ends, fds[0] is standard error
      // and which[0] is 1.
      if (streams[i]->get() < 0) continue;
      fds[count] = {streams[i]->get(), POLLIN, 0};
      which[count++] = i;
    }
    if (count == 0) {
      // Both outputs closed: the child is ending. Look without reaping, so its
      // id still names the group when the leftovers are stopped below.
      siginfo_t info{};
      // With WNOHANG, waitid also returns 0 while the child still runs; si_pid then stays 0, hence
      // the second test.
      if (::waitid(P_PID, static_cast<id_t>(*pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == *pid) break;
      ::poll(nullptr, 0, static_cast<int>(std::min<std::chrono::milliseconds>(wait, std::chrono::milliseconds(10)).count()));
      continue;
    }
    const int ready = ::poll(fds, count, static_cast<int>(wait.count()));
    if (ready < 0 && errno != EINTR) break;
    for (nfds_t k = 0; ready > 0 && k < count; ++k) {
      // A hang-up is read too, because the pipe may still hold data and only a read of 0 closes
      // the stream.
      if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const int i = which[k];
      const ssize_t got = ::read(streams[i]->get(), block, sizeof block);
      if (got > 0) {
        keep_tail(*tails[i], block, static_cast<std::size_t>(got), limits.tail_bytes);
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        streams[i]->reset();
      }
    }
  }
  // A helper the child left running in its group is not the launcher's to
  // keep; the child is not reaped yet, so the group id is still its own.
  ::kill(-*pid, SIGKILL);
  while (::waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
  }
  // SIGKILL does not alter the status of a child that had already exited. After a death by signal,
  // exit_code keeps its -1.
  if (WIFEXITED(status)) {
    outcome.end = ChildOutcome::End::exited;
    outcome.exit_code = WEXITSTATUS(status);
  } else {
    outcome.end = ChildOutcome::End::signalled;
  }
  return outcome;
}

}  // namespace quendari::platform
