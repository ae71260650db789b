#pragma once
// Mod icons read straight out of the jars: the path the loaders' metadata
// names, or a few common file names, checked by their PNG header only and
// sent as stored.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "formats/jar_entry_reader.hpp"
#include "state/app_context.hpp"

namespace quendari::content {

inline constexpr std::size_t kMaxIconFiles = 24;

// The icon paths to try, in order: metadata paths (the last found first),
// then "icon.png", "logo.png", "assets/icon.png".
std::vector<std::string> jar_icon_candidates(const formats::JarEntryReader& jar);

// Whether the bytes are a PNG whose header declares 1 to 1,024 pixels per side.
bool acceptable_icon_png(std::string_view bytes);

// "data:image/png;base64," and the bytes in standard Base64 with padding.
std::string png_data_url(std::string_view bytes);

// (file, data URL) for each named jar of `mods` that carries a usable icon,
// in the order asked. A refused name or an unreadable file fails the call.
Result<std::vector<std::pair<std::string, std::string>>> extract_jar_icons(const std::filesystem::path& game_dir,
                                                                           const std::vector<std::string>& files);

// instance_mod_icons: arguments `id` and `files`.
Result<nlohmann::ordered_json> instance_mod_icons_command(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::content
