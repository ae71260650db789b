/*
 * Works out from the text of settings files which shader pack and resource packs are on. The
 * functions read no files: the caller loads the text and passes it in, and unusable text gives an
 * empty result, not an error.
 */
#include "content/active_packs.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "content/option_files.hpp"
#include "content/properties_text.hpp"

namespace quendari::content {

std::string_view shader_settings_file(bool iris) { return iris ? "config/iris.properties" : "optionsshaders.txt"; }

std::string active_shader_pack(std::string_view settings_text, bool iris) {
  std::string pack = properties_value(settings_text, "shaderPack");
  // This switch counts with Iris only; the pack name may still be set while shaders are off.
  if (iris && properties_value(settings_text, "enableShaders") == "false") return {};
  if (pack == "OFF" || pack == "(internal)") return {};
  return pack;
}

std::vector<std::string> active_resource_packs(std::string_view options_text) {
  const auto value = option_line_value(options_text, "resourcePacks");
  if (!value) return {};
  auto parsed = nlohmann::json::parse(*value, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) return {};
  std::vector<std::string> packs;
  for (const auto& entry : parsed) {
    // One entry that is not a text voids the whole list, including those already collected.
    if (!entry.is_string()) return {};
    packs.push_back(entry.get<std::string>());
  }
  return packs;
}

bool resource_pack_listed(const std::vector<std::string>& packs, std::string_view name) {
  return std::any_of(packs.begin(), packs.end(), [&](const std::string& entry) {
    // "file/" is five characters, so "file/a.zip" matches the name "a.zip".
    return entry == name || (entry.starts_with("file/") && std::string_view(entry).substr(5) == name);
  });
}

}  // namespace quendari::content
