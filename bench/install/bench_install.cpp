// Driver of the installation benchmark (run.sh): makes a generated game
// version in the layout of the official services, and installs it the way the
// install job does, timing the download phase from the job's own events.
//
//   bench_install make-game <srv-root> <assets> <libraries> <list-out>
//       manifest, record, client jar, asset index and objects (1-16 KiB),
//       libraries; the list holds "<url> <sha1> <path in the store>" per file
//   bench_install install <data-dir> <threads>
//       installs "bench" (vanilla, saved); prints the download phase
//       (from "下载并校验游戏文件" to "准备兼容的 Java"), files, files per
//       second and peak RSS
//   bench_install sync-floor <from-dir> <to-dir> <list> <threads>
//       the disk's share of the download phase: the listed files (read from
//       <from-dir> beforehand) written into <to-dir> by <threads> threads,
//       once plainly and once with each temporary file synced before its
//       rename, as every download must; prints both times
//
// Addresses are the real ones; QUENDARI_CONNECT_TO and QUENDARI_EXTRA_CA point
// them at the local server.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "install/install_version.hpp"
#include "net/file_digest.hpp"
#include "platform/headless_app.hpp"
#include "state/app_state.hpp"
#include "platform/heap_policy.hpp"
#include "bench/lib/random_files.hpp"

namespace fs = std::filesystem;
using namespace quendari;
using nlohmann::json;

using quendari::bench::Rng;
using quendari::bench::write_random;

namespace {

std::string write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  return *net::sha1_file_hex(path);
}

int make_game(const fs::path& srv, int assets, int libraries, const fs::path& list_out) {
  Rng rng{0x1257a11ULL};
  std::ofstream list(list_out);
  json record = {{"id", "bench"}, {"type", "release"}, {"mainClass", "net.minecraft.client.main.Main"},
                 {"javaVersion", {{"majorVersion", 17}}}, {"libraries", json::array()}};
  const std::string jar_sha = write_random(srv / "v1/objects/client/bench.jar", 4 << 20, rng);
  record["downloads"] = {{"client", {{"url", "https://piston-data.mojang.com/v1/objects/client/bench.jar"}, {"sha1", jar_sha}}}};
  list << "https://piston-data.mojang.com/v1/objects/client/bench.jar " << jar_sha << " versions/bench/bench.jar\n";
  for (int i = 0; i < libraries; ++i) {
    const std::string path = fmt::format("org/bench/lib{0}/1.0/lib{0}-1.0.jar", i);
    const std::string sha = write_random(srv / path, 16384 + rng.next() % (512 * 1024), rng);
    record["libraries"].push_back({{"name", fmt::format("org.bench:lib{}:1.0", i)},
                                   {"downloads", {{"artifact", {{"path", path},
                                                                {"url", "https://libraries.minecraft.net/" + path},
                                                                {"sha1", sha}}}}}});
    list << "https://libraries.minecraft.net/" << path << ' ' << sha << " libraries/" << path << '\n';
  }
  json objects = json::object();
  for (int i = 0; i < assets; ++i) {
    const fs::path scratch = srv / "tmp.bin";
    const std::string sha = write_random(scratch, 1024 + rng.next() % (15 * 1024 + 1), rng);
    const std::string rel = sha.substr(0, 2) + "/" + sha;
    fs::create_directories(srv / sha.substr(0, 2));
    fs::rename(scratch, srv / rel);
    objects[fmt::format("minecraft/bench/{}", i)] = {{"hash", sha}, {"size", fs::file_size(srv / rel)}};
    list << "https://resources.download.minecraft.net/" << rel << ' ' << sha << " assets/objects/" << rel << '\n';
  }
  const std::string index_sha = write_text(srv / "v1/packages/index/bench.json", json{{"objects", objects}}.dump());
  record["assetIndex"] = {{"id", "bench"}, {"url", "https://piston-meta.mojang.com/v1/packages/index/bench.json"},
                          {"sha1", index_sha}};
  const std::string record_sha = write_text(srv / "v1/packages/record/bench.json", record.dump());
  write_text(srv / "mc/game/version_manifest_v2.json",
             json{{"latest", {{"release", "bench"}}},
                  {"versions", json::array({{{"id", "bench"}, {"type", "release"},
                                             {"url", "https://piston-meta.mojang.com/v1/packages/record/bench.json"},
                                             {"sha1", record_sha}}})}}
                 .dump());
  write_text(srv / "index.html", "bench\n");
  return 0;
}

std::uint64_t peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss);
}

int run_install(const fs::path& data_dir, int threads) {
  auto state = std::make_shared<state::AppState>();
  state->data_dir = data_dir;
  (*state->config.lock())->settings.download_threads = static_cast<std::uint8_t>(threads);
  platform::HeadlessApp app;
  std::mutex mutex;
  std::optional<std::chrono::steady_clock::time_point> started, ended;
  std::uint64_t files = 0;
  app.add_sink([&](const std::string& event, const nlohmann::ordered_json& payload) {
    if (event != "job-progress") return;
    std::lock_guard lock(mutex);
    const std::string label = payload["label"];
    if (std::getenv("BENCH_TRACE")) {
      const auto now = std::chrono::steady_clock::now().time_since_epoch();
      fmt::print(stderr, "{:.3f} {} {}/{}\n", std::chrono::duration<double>(now).count(), label,
                 payload["current"].get<std::uint64_t>(), payload["total"].get<std::uint64_t>());
    }
    if (label == install::kStepDownload && !started) started = std::chrono::steady_clock::now();
    if (label == install::kStepDownload) files = payload["total"].get<std::uint64_t>();
    if (label == install::kStepJava && !ended) ended = std::chrono::steady_clock::now();
  });
  install::InstallRequest request{"bench", "bench", "vanilla", std::nullopt, "bench-job", true};
  auto done = install::install_version(app, *state, request, runtime::make_cancel_flag());
  if (!done) {
    fmt::print(stderr, "install failed: {}\n", done.error());
    return 1;
  }
  const double seconds = std::chrono::duration<double>(*ended - *started).count();
  fmt::print("download_seconds {:.3f} files {} files_per_second {:.0f} peak_rss_kib {}\n", seconds, files,
             static_cast<double>(files) / seconds, peak_rss_kib());
  return 0;
}

struct ListedFile {
  fs::path rel;
  std::string bytes;
};

std::vector<ListedFile> read_listed(const fs::path& from, const fs::path& list) {
  std::vector<ListedFile> files;
  std::ifstream in(list);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string url, sha, rel;
    fields >> url >> sha >> rel;
    std::ifstream file(from / rel, std::ios::binary);
    files.push_back({rel, std::string(std::istreambuf_iterator<char>(file), {})});
  }
  return files;
}

// Each file as the download step leaves it: a temporary sibling, written,
// optionally synced, renamed into place.
double write_all(const std::vector<ListedFile>& files, const fs::path& to, int threads, bool sync) {
  std::atomic<std::size_t> next{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (std::size_t i; (i = next++) < files.size();) {
        const fs::path dest = to / files[i].rel;
        fs::create_directories(dest.parent_path());
        const fs::path temp = dest.string() + ".part";
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, files[i].bytes.data(), files[i].bytes.size()) < 0 || (sync && ::fsync(fd) != 0) ||
            ::close(fd) != 0 || ::rename(temp.c_str(), dest.c_str()) != 0) {
          std::abort();
        }
      }
    });
  }
  for (auto& w : workers) w.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int run_sync_floor(const fs::path& from, const fs::path& to, const fs::path& list, int threads) {
  const auto files = read_listed(from, list);
  // Two fresh folders: deleting the first would slow the file creations of the second.
  const double plain = write_all(files, to / "plain", threads, false);
  const double synced = write_all(files, to / "synced", threads, true);
  fmt::print("files {} write_seconds {:.3f} write_sync_seconds {:.3f}\n", files.size(), plain, synced);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  quendari::platform::use_heap_policy();  // as the launcher does at start-up
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 5 && args[0] == "make-game") {
    return make_game(args[1], std::stoi(args[2]), std::stoi(args[3]), args[4]);
  }
  if (args.size() == 5 && args[0] == "sync-floor") return run_sync_floor(args[1], args[2], args[3], std::stoi(args[4]));
  if (args.size() == 3 && args[0] == "install") return run_install(args[1], std::stoi(args[2]));
  fmt::print(stderr, "usage: see the head of bench_install.cpp\n");
  return 2;
}
