/*
 * Builds JSON values from LocalMod records, one object per mod and an array for a list. Absent
 * optionals stay visible as null, so each object has the same members whatever is known about the
 * mod.
 */
#include "content/local_mod_value.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace quendari::content {
namespace {

nlohmann::json optional_text(const std::optional<std::string>& value) {
  if (!value) return nullptr;
  return *value;
}

}  // namespace

nlohmann::json local_mod_value(const LocalMod& mod) {
  nlohmann::json value = nlohmann::json::object();
  value["file"] = mod.file;
  value["ids"] = mod.ids;
  value["names"] = mod.names;
  value["enabled"] = mod.enabled;
  value["version"] = mod.version;
  value["project_id"] = optional_text(mod.project_id);
  value["version_id"] = optional_text(mod.version_id);
  value["sha1"] = mod.sha1;
  value["stamp"] = mod.stamp;
  if (mod.update) {
    // A braced list of pairs that each start with a string becomes a JSON object, not an array.
    value["update"] = {{"version_id", mod.update->version_id},
                       {"project_id", mod.update->project_id},
                       {"name", mod.update->name}};
  } else {
    value["update"] = nullptr;
  }
  value["icon_url"] = optional_text(mod.icon_url);
  return value;
}

nlohmann::json local_mod_values(const std::vector<LocalMod>& mods, std::size_t limit) {
  nlohmann::json list = nlohmann::json::array();
  // The limit is a ceiling: 10 with three records gives three, and 0 gives an empty array.
  const std::size_t count = std::min(limit, mods.size());
  for (std::size_t i = 0; i < count; ++i) list.push_back(local_mod_value(mods[i]));
  return list;
}

}  // namespace quendari::content
