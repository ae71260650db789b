#pragma once
// The one custom skin: skins/player.png with skins/profile.json beside it
// (arm model and where the skin came from). The older form of skin storage,
// still read by the skin library's first load and the local skin service.
#include <filesystem>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_state.hpp"

namespace quendari::accounts {

std::filesystem::path custom_skin_image_path(const std::filesystem::path& data_dir);
std::filesystem::path custom_skin_profile_path(const std::filesystem::path& data_dir);

// skins/profile.json as a JSON value; an empty object when it is missing,
// unreadable or not JSON.
nlohmann::json read_custom_skin_profile(const std::filesystem::path& data_dir);

// "slim" when the profile's `model` is exactly that string, else "default".
std::string_view custom_skin_model(const nlohmann::json& profile);

// Checks the image, makes the skin agent ready (downloading it when needed),
// then writes the image and its profile {model, source}.
Status install_custom_skin(const state::AppState& state, std::string_view png, std::string_view source,
                           std::string_view model);

}  // namespace quendari::accounts
