#pragma once
// Modpacks made by the tests: index entries for bodies the fake server
// serves, MRPACK archives with overrides, and a launcher state that reaches
// the fake server under the real host names.
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/digest_hex.hpp"
#include "import/pack_manifest.hpp"
#include "import/pack_file_digests.hpp"
#include "state/app_state.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/temp_dir.hpp"
#include "tests/fakes/zip_fixture.hpp"

namespace quendari::import::testing {

inline std::string sha512_of(std::string_view bytes) {
  PackFileDigests digests;
  digests.update(bytes);
  return digests.sha512_hex();
}

inline std::string cdn_url(const std::string& path) { return "https://cdn.modrinth.com" + path; }

// The index entry of `body`, to be fetched from `downloads`.
inline PackFile pack_entry(const std::string& path, const std::string& body, std::vector<std::string> downloads) {
  PackFile file;
  file.path = path;
  file.hashes = {{"sha1", sha1_hex(body)}, {"sha512", sha512_of(body)}};
  file.downloads = std::move(downloads);
  file.file_size = body.size();
  return file;
}

inline nlohmann::json pack_entry_value(const PackFile& file) {
  return {{"path", file.path}, {"hashes", file.hashes}, {"downloads", file.downloads}, {"fileSize", file.file_size}};
}

// "modrinth.index.json" of a pack for `game` with an optional loader
// dependency ("fabric-loader" and its version, say).
inline nlohmann::json pack_index(const std::string& name, const std::string& game, const std::vector<PackFile>& files,
                                 const std::string& loader_key = "", const std::string& loader_version = "") {
  nlohmann::json index = {{"formatVersion", 1}, {"game", "minecraft"}, {"name", name}, {"versionId", "1"}};
  index["dependencies"] = {{"minecraft", game}};
  if (!loader_key.empty()) index["dependencies"][loader_key] = loader_version;
  index["files"] = nlohmann::json::array();
  for (const auto& file : files) index["files"].push_back(pack_entry_value(file));
  return index;
}

// An archive holding the index (when given) and the other entries.
inline void write_pack(const std::filesystem::path& path, const nlohmann::json& index,
                       std::vector<fakes::ZipEntry> entries = {}) {
  if (!index.is_null()) entries.insert(entries.begin(), {std::string(kPackIndexName), index.dump()});
  std::filesystem::create_directories(path.parent_path());
  fakes::write_zip(path, entries);
}

// A state whose clients reach the fake server under every real host name.
struct PackNet {
  fakes::FakeServer server;
  fakes::TempDir dir;
  state::AppState state;

  PackNet() {
    state.data_dir = dir / "data";
    state.net_overrides = server.overrides();
    std::filesystem::create_directories(state.data_dir);
  }
  void serve(const std::string& path, std::string body, const std::string& host = "cdn.modrinth.com") {
    fakes::Route route;
    route.body = std::move(body);
    server.route(host, path, std::move(route));
  }
};

}  // namespace quendari::import::testing
