#pragma once
// How the launcher names things to Modrinth: encoded query values, project
// types for the content kinds, and the loader names an instance asks for.
#include <string>
#include <string_view>
#include <vector>

#include "core/ascii_case.hpp"
#include "core/result.hpp"

namespace quendari::content {

// Every byte except A–Z, a–z, 0–9 and "-._~" as "%XX" (upper-case hex).
std::string percent_encode_query(std::string_view text);

// "mods" → "mod", "shaders" → "shader", "resources" → "resourcepack".
Result<std::string_view> normalize_content_kind(std::string_view kind);

// The loader names a search for `kind` asks Modrinth for, from the instance's
// loader text: ["minecraft"] for packs; for mods by containment in the order
// fabric, quilt (with fabric), neoforge, forge, else ["minecraft"].
std::vector<std::string> loader_facet(std::string_view instance_loader, std::string_view kind);

}  // namespace quendari::content
