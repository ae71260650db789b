// Driver of the download comparison (run.sh): makes the served files and runs
// the launcher's own downloads on them, as the installer and launch would.
//
//   bench_downloads make-small <root> <count> <list-out>   files of 1-64 KiB, asset layout
//   bench_downloads make-one <path> <bytes>                one file; prints its SHA-1
//   bench_downloads fetch-list <list> <dest-root> <callers>
//   bench_downloads fetch-one <url> <sha1> <dest>
//
// Addresses are the real ones; QUENDARI_CONNECT_TO and QUENDARI_EXTRA_CA point
// them at the local server.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "state/app_http_client.hpp"
#include "net/download_fallback.hpp"
#include "net/file_digest.hpp"
#include "state/app_state.hpp"
#include "platform/heap_policy.hpp"
#include "bench/lib/random_files.hpp"

namespace fs = std::filesystem;
using namespace quendari;

using quendari::bench::Rng;
using quendari::bench::write_random;

namespace {

int make_small(const fs::path& root, int count, const fs::path& list_out) {
  Rng rng{0x5eed1234abcdULL};
  std::ofstream list(list_out);
  for (int i = 0; i < count; ++i) {
    const std::uint64_t size = 1024 + rng.next() % (64 * 1024 - 1024 + 1);
    const fs::path scratch = root / "tmp.bin";
    const std::string sha1 = write_random(scratch, size, rng);
    const std::string rel = fmt::format("{}/{}", sha1.substr(0, 2), sha1);
    fs::create_directories(root / sha1.substr(0, 2));
    fs::rename(scratch, root / rel);
    list << rel << ' ' << sha1 << ' ' << size << '\n';
  }
  return 0;
}

int make_one(const fs::path& path, std::uint64_t bytes) {
  Rng rng{0xb16f11e5ULL ^ bytes};
  fmt::print("{}\n", write_random(path, bytes, rng));
  return 0;
}

Result<net::Client> launcher_client() {
  static state::AppState app;
  return state::app_http_client(app);
}

struct Job {
  std::string url;
  std::string sha1;
  fs::path dest;
};

int fetch(const std::vector<Job>& jobs, int callers) {
  auto client = launcher_client();
  if (!client) {
    fmt::print(stderr, "client: {}\n", client.error());
    return 2;
  }
  std::atomic<std::size_t> next{0};
  std::atomic<int> failures{0};
  std::mutex print;
  auto cancel = runtime::make_cancel_flag();
  auto worker = [&] {
    for (std::size_t i = next++; i < jobs.size(); i = next++) {
      auto done = net::download_with_fallback(*client, jobs[i].url, jobs[i].dest, cancel, jobs[i].sha1);
      if (!done && failures++ == 0) {
        std::lock_guard lock(print);
        fmt::print(stderr, "{}: {}\n", jobs[i].url, done.error());
      }
    }
  };
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int i = 0; i < callers; ++i) threads.emplace_back(worker);
  for (auto& t : threads) t.join();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  fmt::print(stderr, "{} files, {} failed, {:.3f} s\n", jobs.size(), failures.load(), took.count());
  return failures.load() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  quendari::platform::use_heap_policy();  // as the launcher does at start-up
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "make-small") return make_small(args[1], std::stoi(args[2]), args[3]);
  if (args.size() == 3 && args[0] == "make-one") return make_one(args[1], std::stoull(args[2]));
  if (args.size() == 4 && args[0] == "fetch-list") {
    std::ifstream in(args[1]);
    std::vector<Job> jobs;
    std::string url, sha1, rel;
    while (in >> url >> sha1 >> rel) jobs.push_back({url, sha1, fs::path(args[2]) / rel});
    return fetch(jobs, std::stoi(args[3]));
  }
  if (args.size() == 4 && args[0] == "fetch-one") return fetch({{args[1], args[2], args[3]}}, 1);
  fmt::print(stderr, "usage: see the head of bench_downloads.cpp\n");
  return 2;
}
