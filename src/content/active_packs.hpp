#pragma once
// Which shader pack and which resource packs are switched on: the shader
// component's own settings file, and resourcePacks of options.txt.
#include <string>
#include <string_view>
#include <vector>

namespace quendari::content {

// "config/iris.properties" with Iris, else OptiFine's "optionsshaders.txt".
std::string_view shader_settings_file(bool iris);

// The active pack's name, or empty when none is (a switched-off Iris, "OFF",
// "(internal)").
std::string active_shader_pack(std::string_view settings_text, bool iris);

// resourcePacks of options.txt as a list of texts; empty when the line is
// missing or is not a JSON array of texts.
std::vector<std::string> active_resource_packs(std::string_view options_text);

// Whether the list names the pack, bare or as "file/" + name.
bool resource_pack_listed(const std::vector<std::string>& packs, std::string_view name);

}  // namespace quendari::content
