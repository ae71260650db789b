// Driver of the version-resolution comparison (see run.sh): N resolutions of
// one version with its libraries, files read and parsed every time, then N
// reads and parses of the chain's record files alone.
//
//   bench_versions <root> <id> <N>
//
// Prints the library list once on stdout (the same form as peer_resolve.py)
// and "<total ms> <parse ms>" on stderr.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "install/library_resolution.hpp"
#include "install/version_files.hpp"
#include "install/version_resolve.hpp"
#include "platform/heap_policy.hpp"

namespace {

using namespace quendari;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

[[noreturn]] void die(const std::string& message) {
  fmt::print(stderr, "bench_versions: {}\n", message);
  std::exit(1);
}

std::string store_relative(const fs::path& path, const fs::path& root) { return path.lexically_relative(root).string(); }

}  // namespace

int main(int argc, char** argv) {
  quendari::platform::use_heap_policy();  // as the launcher does at start-up
  if (argc != 4) die("usage: bench_versions <root> <id> <N>");
  const fs::path root = argv[1];
  const std::string id = argv[2];
  const int count = std::atoi(argv[3]);

  install::LibrarySet result;
  auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    auto resolved = install::resolve_version_json(root, id);
    if (!resolved) die(resolved.error());
    auto libraries = install::resolve_libraries(root, resolved->json);
    if (!libraries) die(libraries.error());
    result = std::move(*libraries);
  }
  const double total = ms_since(start);

  std::vector<fs::path> files;
  for (std::string current = id; !current.empty();) {
    auto file = install::version_file_path(root, current, "json");
    if (!file) die(file.error());
    files.push_back(*file);
    auto record = install::parse_version_record(install::read_record_bytes(*file)->bytes);
    current = record->value("inheritsFrom", std::string());
  }
  start = Clock::now();
  for (int i = 0; i < count; ++i) {
    for (const auto& file : files) {
      auto bytes = install::read_record_bytes(file);
      if (!bytes || !install::parse_version_record(bytes->bytes)) die("parse failed");
    }
  }
  const double parse = ms_since(start);

  const fs::path real_root = fs::canonical(root);
  std::string out;
  for (const auto& item : result.downloads) {
    out += fmt::format("D {} {} {}\n", item.url, store_relative(item.path, real_root), item.sha1.value_or("-"));
  }
  for (const auto& path : result.classpath) out += fmt::format("C {}\n", store_relative(path, real_root));
  for (const auto& path : result.natives) out += fmt::format("N {}\n", store_relative(path, real_root));
  std::fwrite(out.data(), 1, out.size(), stdout);
  fmt::print(stderr, "{:.3f} {:.3f}\n", total, parse);
  return 0;
}
