/*
 * Starts a program tied to this process and tells whether its exec succeeded. start() builds the
 * argument and environment arrays, then hands a job to the single Spawner thread, which forks and
 * reads a pipe: end of file means exec went through, an errno value means a step in the child
 * failed. The handle then owns the pid until kill_and_reap() or a move.
 */
#include "platform/bound_child.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "core/system_error.hpp"

extern char** environ;

namespace quendari::platform {
namespace {

// Runs jobs one after another on one thread that lives as long as the process.
class Spawner {
 public:
  static Spawner& instance() {
    static std::once_flag hook;
    std::call_once(hook, [] {
      // A forked copy of this process has no spawner thread: it makes its own.
      ::pthread_atfork(nullptr, nullptr, [] { current = nullptr; });
    });
    // Never destroyed: children forked here keep their parent thread.
    static std::mutex creating;
    std::lock_guard lock(creating);
    // A fork copies this pointer but not the thread behind it, so the fork hook clears it and the
    // next start in that copy builds a fresh spawner here.
    if (!current) current = new Spawner();
    return *current;
  }
  // Blocks until the job has run, which is why the job may capture the caller's locals by
  // reference. A job must not call run() itself: it would wait for its own thread.
  void run(std::function<void()> job) {
    std::mutex done_mutex;
    std::condition_variable done_changed;
    bool done = false;
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back([&] {
        job();
        // Notifying under the lock keeps the waiter from returning, and destroying the condition
        // variable on its stack, before notify_all is done with it.
        std::lock_guard done_lock(done_mutex);
        done = true;
        done_changed.notify_all();
      });
    }
    changed_.notify_all();
    std::unique_lock lock(done_mutex);
    done_changed.wait(lock, [&] { return done; });
  }

 private:
  static inline Spawner* current = nullptr;
  Spawner() {
    std::thread([this] {
      for (;;) {
        std::function<void()> job;
        {
          std::unique_lock lock(mutex_);
          changed_.wait(lock, [&] { return !jobs_.empty(); });
          job = std::move(jobs_.front());
          jobs_.pop_front();
        }
        job();
      }
    }).detach();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
};

// Everything the child needs, made before the fork so the child allocates nothing.
struct Prepared {
  std::string program;
  std::vector<std::string> argv_text;
  std::vector<char*> argv;
  std::vector<std::string> env_text;
  std::vector<char*> envp;
  std::string cwd;
};

Prepared prepare(const BoundChildCommand& command) {
  Prepared p;
  p.program = command.program.string();
  p.argv_text.push_back(p.program);
  for (const auto& arg : command.args) p.argv_text.push_back(arg);
  // Pointers are taken only after the last push_back, as growing the vector moves the strings and
  // short ones keep their characters inside the object.
  for (auto& arg : p.argv_text) p.argv.push_back(arg.data());
  p.argv.push_back(nullptr);
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    const auto name = entry.substr(0, entry.find('='));
    bool replaced = false;
    // With TMPDIR in set_env, an inherited TMPDIR=/tmp is left out here and the new value is
    // appended below.
    for (const auto& [key, value] : command.set_env) replaced = replaced || key == name;
    if (!replaced) p.env_text.emplace_back(entry);
  }
  for (const auto& [key, value] : command.set_env) p.env_text.push_back(key + "=" + value);
  for (auto& entry : p.env_text) p.envp.push_back(entry.data());
  p.envp.push_back(nullptr);
  p.cwd = command.cwd.string();
  return p;
}

// Sends errno as a raw int for start() to read, then leaves with _exit so that exit handlers and
// buffered output copied from the parent do not run.
[[noreturn]] void child_fail(int report, int error) {
  (void)!::write(report, &error, sizeof error);
  ::_exit(127);
}

// In the forked child: only calls that are safe after fork.
[[noreturn]] void become_child(Prepared& p, pid_t parent, int report) {
  ::setpgid(0, 0);
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) child_fail(report, errno);
  // The parent may have gone between the fork and the line above.
  if (::getppid() != parent) ::_exit(127);
  const int null = ::open("/dev/null", O_RDWR);
  if (null < 0) child_fail(report, errno);
  for (int fd = 0; fd < 3; ++fd)
    if (::dup2(null, fd) < 0) child_fail(report, errno);
  // Comes before execve, so a relative program path is resolved against the new folder; execve
  // does not search PATH.
  if (!p.cwd.empty() && ::chdir(p.cwd.c_str()) != 0) child_fail(report, errno);
  // Everything else the launcher holds stays with the launcher.
  ::syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */);
  ::execve(p.program.c_str(), p.argv.data(), p.envp.data());
  child_fail(report, errno);
}

}  // namespace

Result<BoundChild> BoundChild::start(const BoundChildCommand& command) {
  Prepared prepared = prepare(command);
  int pid = -1;
  int error = 0;
  Spawner::instance().run([&] {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
      error = errno;
      return;
    }
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) become_child(prepared, parent, report[1]);
    ::close(report[1]);
    if (child < 0) {
      error = errno;
      ::close(report[0]);
      return;
    }
    // The report pipe closes on exec; an error number before that means exec failed.
    int child_error = 0;
    ssize_t n;
    while ((n = ::read(report[0], &child_error, sizeof child_error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    // A full int also covers a failed prctl, open, dup2 or chdir. That child is already exiting,
    // so it is reaped here and no handle is made.
    if (n == static_cast<ssize_t>(sizeof child_error)) {
      ::waitpid(child, nullptr, 0);
      error = child_error;
      return;
    }
    pid = child;
  });
  if (pid < 0) return fail(system_error_text(error));
  return BoundChild(pid);
}

BoundChild& BoundChild::operator=(BoundChild&& other) noexcept {
  if (this != &other) {
    kill_and_reap();
    pid_ = std::exchange(other.pid_, -1);
    reaped_ = other.reaped_;
  }
  return *this;
}

Result<bool> BoundChild::exited() {
  if (pid_ <= 0 || reaped_) return true;
  int status = 0;
  const pid_t got = ::waitpid(pid_, &status, WNOHANG);
  if (got == pid_ || (got < 0 && errno == ECHILD)) {
    reaped_ = true;
    return true;
  }
  if (got < 0) return fail(last_system_error());
  return false;
}

void BoundChild::kill_and_reap() {
  if (pid_ <= 0) return;
  // An unreaped child keeps its pid reserved, even as a zombie. Once reaped, the number may belong
  // to another process, so nothing is signalled.
  if (!reaped_) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  pid_ = -1;
}

}  // namespace quendari::platform
