#pragma once
// Other launchers' game folders made by the tests, a fingerprint that shows
// whether a source changed, and a launcher state with the import runtime.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/digest_hex.hpp"
#include "import/candidate.hpp"
#include "tests/fakes/commands/command_call.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/stretch_clock.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::import::testing {

namespace fs = std::filesystem;
using nlohmann::json;

// A version record that resolves and can start: a main class, and the
// libraries that name its loader.
inline json version_record(const std::string& id, const std::string& loader_library = "",
                           const std::string& parent = "") {
  json record{{"id", id}, {"mainClass", "net.minecraft.client.main.Main"}, {"libraries", json::array()}};
  if (!loader_library.empty()) record["libraries"].push_back({{"name", loader_library}});
  if (!parent.empty()) record["inheritsFrom"] = parent;
  return record;
}

// versions/<id>/<id>.json, and the JAR unless told otherwise.
inline void add_version(const fs::path& root, const std::string& id, const json& record, bool with_jar = true) {
  fakes::write_file(root / "versions" / id / (id + ".json"), record.dump());
  if (with_jar) fakes::write_file(root / "versions" / id / (id + ".jar"), "jar of " + id);
}

// A world with its level.dat and session.lock.
inline void add_world(const fs::path& game_dir, const std::string& name) {
  fakes::write_file(game_dir / "saves" / name / "level.dat", "level " + name);
  fakes::write_file(game_dir / "saves" / name / "region" / "r.0.0.mca", std::string(5000, 'r'));
  fakes::write_file(game_dir / "saves" / name / "session.lock", "lock");
}

// Every entry below `root` (links not followed): name, kind, mode, size,
// modification time and bytes (of files small enough to read whole; the
// sparse giants of the limit tests show through size and time), so any change
// to the source shows.
inline std::string tree_fingerprint(const fs::path& root) {
  std::vector<std::string> lines;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    std::string line = it->path().lexically_relative(root).string() + "|" + std::to_string(st.st_mode) + "|" +
                       std::to_string(st.st_size) + "|" + std::to_string(st.st_mtim.tv_sec) + "." +
                       std::to_string(st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode) && st.st_size < (64 << 20)) line += "|" + sha256_hex(fakes::read_file(it->path()));
    lines.push_back(std::move(line));
  }
  std::sort(lines.begin(), lines.end());
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  return all;
}

// The files below `root` as "/"-separated relative paths, sorted.
inline std::vector<std::string> file_set(const fs::path& root) {
  std::vector<std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file()) files.push_back(it->path().lexically_relative(root).generic_string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// A launcher with a data folder, a standing clock and every runtime table.
struct ImportFixture : fakes::CommandFixture {
  fakes::TempDir dir;
  std::shared_ptr<fakes::StretchClock> clock = std::make_shared<fakes::StretchClock>();

  ImportFixture() {
    state->data_dir = dir / "data";
    state->clock = clock;
    fs::create_directories(state->data_dir);
  }
  fs::path instances() const { return state->data_dir / "instances"; }

  // The scan's candidates of `source`.
  std::vector<Candidate> scan(const fs::path& source) {
    auto answer = call("scan_external_instances", {{"source", source.string()}});
    if (!answer) return {};
    auto items = candidates_from_value(nlohmann::json::parse((*answer)["items"].dump()));
    return items ? *items : std::vector<Candidate>{};
  }
  std::vector<state::Instance> listed() { return (*state->config.lock())->instances; }
};

}  // namespace quendari::import::testing
