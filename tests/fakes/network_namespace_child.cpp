/*
 * Forks a child that enters a new network namespace, brings loopback up, runs the given function
 * and sends its text back through a pipe. The parent reads the pipe to its end, then reaps the
 * child and uses the exit code to decide whether the text is a result or an error.
 */
#include "tests/fakes/network_namespace_child.hpp"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quendari::fakes {
namespace {

bool loopback_up() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  // A new namespace starts with loopback down. The current flags are read first so that setting
  // IFF_UP keeps the others.
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags |= IFF_UP;
  up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  ::close(fd);
  return up;
}

void write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::optional<std::string> run_in_network_namespace(const std::function<std::string()>& work, std::string* why) {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe[0]);
    // As root a new network namespace is enough; otherwise a user namespace comes with it.
    const int flags = ::geteuid() == 0 ? CLONE_NEWNET : CLONE_NEWUSER | CLONE_NEWNET;
    if (::unshare(flags) != 0) {
      // Error text uses the same pipe as a result; the nonzero exit code is what makes the parent
      // hand it to `why`.
      write_all(pipe[1], std::string("!unshare: ") + std::strerror(errno));
      ::_exit(2);
    }
    if (!loopback_up()) {
      write_all(pipe[1], std::string("!lo up: ") + std::strerror(errno));
      ::_exit(2);
    }
    write_all(pipe[1], work());
    ::_exit(0);
  }
  ::close(pipe[1]);
  // Reading comes before waitpid: a child with more text than the pipe holds would block in write
  // while the parent waited for its exit.
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (why) *why = child < 0 ? "fork failed" : out;
    return std::nullopt;
  }
  return out;
}

}  // namespace quendari::fakes
