// Fuzzes version records: the input is a child record and its parent (split
// at the first NUL byte), merged directly and resolved from a store on disk
// through inheritance, library rules and argument lists.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include <nlohmann/json.hpp>

#include "install/version_merge.hpp"
#include "install/version_resolve.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path& store() {
  static const fs::path dir = [] {
    char pattern[] = "/tmp/quendari-fuzz-versions-XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    for (const char* id : {"a", "b"}) fs::create_directories(fs::path(pattern) / "versions" / id);
    return fs::path(pattern);
  }();
  return dir;
}

void write(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto split = input.find('\0');
  const std::string_view child = input.substr(0, split);
  const std::string_view parent = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  auto base = nlohmann::json::parse(parent, nullptr, false);
  const auto over = nlohmann::json::parse(child, nullptr, false);
  if (!base.is_discarded() && !over.is_discarded() && base.is_object()) {
    (void)quendari::install::merge_version_json(base, over, false);
    (void)quendari::install::merge_version_json(base, over, true);
  }

  write(store() / "versions" / "a" / "a.json", child);
  write(store() / "versions" / "b" / "b.json", parent);
  (void)quendari::install::resolve_version_json(store(), "a");
  return 0;
}
