/*
 * Turns a version id into that version's JSON record. fetch_game_record reads the version
 * manifest, looks the id up with find_version_entry, downloads the file its entry points to under
 * root, and parses it from disk with read_json_file. A failed step ends the fetch and goes back to
 * the caller as text.
 */
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/system_error.hpp"
#include "install/install_steps.hpp"
#include "install/version_files.hpp"
#include "net/download_fallback.hpp"
#include "net/metadata_fetch.hpp"
#include "install/version_catalog.hpp"

namespace quendari::install {

namespace fs = std::filesystem;

// Entries that are no object or have no text id are skipped, so one malformed entry doesn't hide
// the rest. The result points into versions and is valid only while that JSON lives unchanged.
const nlohmann::json* find_version_entry(const nlohmann::json& versions, std::string_view id) {
  if (!versions.is_array()) return nullptr;
  for (const auto& entry : versions) {
    if (!entry.is_object()) continue;
    const auto found = entry.find("id");
    if (found != entry.end() && found->is_string() && found->get_ref<const std::string&>() == id) return &entry;
  }
  return nullptr;
}

Result<nlohmann::json> read_json_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(last_system_error());
  std::ostringstream text;
  text << in.rdbuf();
  try {
    const std::string bytes = std::move(text).str();
    // parse throws on empty or malformed text; the catch below turns that into a failed Result, so
    // callers handle one kind of error.
    return nlohmann::json::parse(bytes.data(), bytes.data() + bytes.size());
  } catch (const nlohmann::json::exception& error) {
    return fail(error.what());
  }
}

Result<GameRecord> fetch_game_record(const net::Client& client, const fs::path& root, std::string version,
                                     const runtime::CancelFlag& cancel) {
  auto manifest = net::fetch_metadata_json(client, install::VERSION_MANIFEST_URL);
  if (!manifest) return fail(std::move(manifest.error()));
  // The alias is replaced by the manifest's release id here, so the lookup, the file name and the
  // returned record all use the real id.
  if (version == "latest") {
    const auto latest = manifest->is_object() ? manifest->find("latest") : manifest->end();
    if (!manifest->is_object() || latest == manifest->end() || !latest->is_object() || !latest->contains("release") ||
        !(*latest)["release"].is_string()) {
      return fail("没有最新正式版");
    }
    version = (*latest)["release"].get<std::string>();
  }
  const auto versions = manifest->is_object() ? manifest->find("versions") : manifest->end();
  if (!manifest->is_object() || versions == manifest->end() || !versions->is_array()) return fail("版本目录错误");
  const auto* entry = find_version_entry(*versions, version);
  if (!entry) return fail("找不到指定版本，请选择官方版本 ID。");

  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return fail(system_error_text(ec.value()));
  auto file = version_file_path(root, version, "json");
  if (!file) return fail(std::move(file.error()));
  const auto url = entry->find("url");
  if (url == entry->end() || !url->is_string()) return fail("版本地址缺失");
  std::optional<std::string> sha1;
  // The digest is optional: without a text sha1 the download gets an empty optional.
  if (auto digest = entry->find("sha1"); digest != entry->end() && digest->is_string()) sha1 = digest->get<std::string>();
  Q_TRY(net::download_with_fallback(client, url->get<std::string>(), *file, cancel, sha1));
  auto record = read_json_file(*file);
  if (!record) return fail(std::move(record.error()));
  return GameRecord{std::move(version), std::move(*record)};
}

}  // namespace quendari::install
