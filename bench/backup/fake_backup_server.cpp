// The loopback backup service as a program, for bench/backup/run.sh.
//
//   fake_backup_server <log-file> [--token <token>] [--lenient]
//
// Prints "url <the built-in endpoint>", "connect-to <curl CONNECT_TO entry>"
// and "ca <PEM file>", then serves until SIGTERM or SIGINT. Every request is appended to the log as it is
// answered: "<action> <received ns> <answered ns> <object> <offset> <body bytes>",
// times on the steady clock. --token gives every sign-in this token and lets
// requests carrying it in; --lenient takes chunks at any offset.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include <fmt/format.h>

#include "core/build_config.hpp"
#include "tests/fakes/fake_backup_service.hpp"

using namespace quendari;

namespace {

long long steady_ns(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

std::string query_value(const fakes::BackupRequest& r, const char* name) {
  auto it = r.query.find(name);
  return it == r.query.end() || it->second.empty() ? "-" : it->second;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fake_backup_server <log-file> [--token <token>] [--lenient]\n");
    return 2;
  }
  fakes::FakeBackupService::Options options;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--token" && i + 1 < argc) {
      options.fixed_token = argv[++i];
    } else if (arg == "--lenient") {
      options.lenient = true;
    } else {
      std::fprintf(stderr, "fake_backup_server: unknown argument %s\n", arg.c_str());
      return 2;
    }
  }
  std::FILE* log = std::fopen(argv[1], "w");
  if (log == nullptr) {
    std::perror(argv[1]);
    return 1;
  }

  // Blocked before the server's threads start, so only the loop below takes them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  fakes::FakeBackupService service(options);
  const auto overrides = service.overrides();
  fmt::print("url {}\nconnect-to {}\nca {}\n", build::backup_url, overrides.connect_to.at(0),
             overrides.extra_ca_file);
  std::fflush(stdout);

  std::size_t written = 0;
  // The log is copied out as it grows, so a script can wait for a request.
  auto flush_log = [&] {
    for (const auto& r : service.requests_since(written)) {
      ++written;
      fmt::print(log, "{} {} {} {} {} {}\n", r.action.empty() ? "-" : r.action, steady_ns(r.received),
                 steady_ns(r.answered), query_value(r, "object"), query_value(r, "offset"), r.body.size());
    }
    std::fflush(log);
  };
  const timespec tick{0, 10'000'000};
  while (sigtimedwait(&stop, nullptr, &tick) < 0) flush_log();
  flush_log();
  std::fclose(log);
  return 0;
}
