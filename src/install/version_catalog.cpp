/*
 * Turns the downloaded version manifest into the catalogue the interface shows.
 * build_version_catalog walks the list in manifest order and passes each member to
 * classify_version, which drops unusable ones and asks group_of for a display group. Optional
 * members are copied unchecked, and an absent one becomes null, so every entry has the same keys.
 */
#include "install/version_catalog.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include <nlohmann/json.hpp>

#include "state/file_safety.hpp"

namespace quendari::install {
namespace {

using nlohmann::json;

// A member's value under `key`, copied as it is, or null.
json copy_or_null(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? json(nullptr) : *found;
}

std::string group_of(const std::string& id, const json& type) {
  // The fixed list goes first because the later tests would misplace its ids: "1.RV-Pre1" contains
  // "pre" once lowered and could end up as a preview.
  if (std::find(APRIL_VERSION_IDS.begin(), APRIL_VERSION_IDS.end(), id) != APRIL_VERSION_IDS.end()) return "april";
  if (type == "old_alpha" || type == "old_beta") return "legacy";
  if (type == "release") return "release";
  std::string lower = id;
  // tolower is undefined for negative values, so each byte is passed as unsigned char.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Reached for types other than release and the two old ones, null included: "1.20-pre1" is a
  // preview, "23w31a" a snapshot.
  for (const char* marker : {"pre", "-rc", "experimental"})
    if (lower.find(marker) != std::string::npos) return "preview";
  return "snapshot";
}

}  // namespace

std::optional<json> classify_version(const json& member) {
  if (!member.is_object()) return std::nullopt;
  auto id = member.find("id");
  if (id == member.end() || !id->is_string()) return std::nullopt;
  const auto& text = id->get_ref<const std::string&>();
  if (!state::is_valid_version_id(text)) return std::nullopt;
  const json type = copy_or_null(member, "type");
  json entry = json::object();
  entry["group"] = group_of(text, type);
  entry["id"] = text;
  entry["release_time"] = copy_or_null(member, "releaseTime");
  entry["type"] = type;
  return entry;
}

Result<json> build_version_catalog(const json& manifest, std::uint64_t fetched) {
  if (!manifest.is_object()) return fail("版本目录无效");
  auto versions = manifest.find("versions");
  if (versions == manifest.end() || !versions->is_array()) return fail("版本目录无效");

  json entries = json::array();
  // The cap counts members looked at, not entries kept, so dropped members use it up too.
  const std::size_t examined = std::min(versions->size(), VERSION_CATALOG_CAP);
  for (std::size_t i = 0; i < examined; ++i)
    if (auto entry = classify_version((*versions)[i])) entries.push_back(std::move(*entry));

  // When this is null or no object, both lookups below give null.
  const json latest = copy_or_null(manifest, "latest");
  json catalog = json::object();
  catalog["fetched"] = fetched;
  catalog["latest"] = copy_or_null(latest, "release");
  catalog["latest_snapshot"] = copy_or_null(latest, "snapshot");
  catalog["schema"] = VERSION_CATALOG_SCHEMA;
  catalog["versions"] = std::move(entries);
  return catalog;
}

}  // namespace quendari::install
