#include "platform/desktop_open.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <mutex>

#include "core/build_config.hpp"
#include "core/system_error.hpp"
#include "platform/runtime/runtime.hpp"

extern char** environ;

namespace quendari::platform {

namespace {

std::mutex opener_mutex;
std::string opener_program = "xdg-open";

// Owns the spawn attributes for the length of one start.
struct OpenSpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};

  OpenSpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd) {
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    posix_spawnattr_init(&attributes);
    // Its own process group, so signals meant for the launcher's group do
    // not reach it; no signal blocked or ignored because the launcher does.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
  }
  ~OpenSpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  OpenSpawnSetup(const OpenSpawnSetup&) = delete;
  OpenSpawnSetup& operator=(const OpenSpawnSetup&) = delete;
};

}  // namespace

Result<int> spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv.front().empty()) return fail(system_error_text(ENOENT));
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  OpenSpawnSetup setup;
  pid_t pid = -1;
  // glibc reports a failed exec (missing program, not executable) here.
  const int rc = posix_spawnp(&pid, args[0], &setup.actions, &setup.attributes, args.data(), environ);
  if (rc != 0) return fail(system_error_text(rc));

  // Nobody waits for the child's answer, but its exit must be collected or it
  // stays behind as a zombie.
  runtime::spawn_blocking([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  });
  return static_cast<int>(pid);
}

std::string desktop_opener() {
  std::lock_guard lock(opener_mutex);
  return opener_program;
}

void set_desktop_opener(std::string program) {
  std::lock_guard lock(opener_mutex);
  opener_program = std::move(program);
}

Status reveal_in_explorer(const std::filesystem::path& path) {
  auto started = spawn_detached({desktop_opener(), path.native()});
  if (!started) return fail(std::move(started.error()));
  return ok();
}

Status open_product_website() {
  if (!spawn_detached({desktop_opener(), build::product_site})) {
    return fail("无法打开浏览器，请访问 " + url_host(build::product_site));
  }
  return ok();
}

std::string url_host(std::string_view url) {
  if (const auto scheme_end = url.find("://"); scheme_end != std::string_view::npos) {
    url.remove_prefix(scheme_end + 3);
  }
  url = url.substr(0, url.find_first_of("/?#"));
  if (const auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  if (url.starts_with('[')) {
    // A literal IPv6 address keeps its brackets, as in the address itself.
    return std::string(url.substr(0, url.find(']') == std::string_view::npos ? url.size() : url.find(']') + 1));
  }
  return std::string(url.substr(0, url.find(':')));
}

}  // namespace quendari::platform
