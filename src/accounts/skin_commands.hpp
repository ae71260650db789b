#pragma once
// The commands of the custom skin, the skin library and the online skin
// lookup, bound with the account ones in commands.cpp.
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "state/command_binding.hpp"

namespace quendari::accounts {

using SkinCommandAnswer = Result<nlohmann::ordered_json>;

// Custom skin.
SkinCommandAnswer skin_profile(state::AppContext& ctx, const nlohmann::json& args);
SkinCommandAnswer skin_model(state::AppContext& ctx, const nlohmann::json& args);
SkinCommandAnswer skin_reset(state::AppContext& ctx, const nlohmann::json& args);
SkinCommandAnswer skin_import(state::AppContext& ctx, const nlohmann::json& args);
SkinCommandAnswer skin_export(state::AppContext& ctx, const nlohmann::json& args);

// Skin library.
SkinCommandAnswer skin_library(state::AppContext& ctx, const nlohmann::json& args);
SkinCommandAnswer skin_library_import(state::AppContext& ctx, const nlohmann::json& args);
SkinCommandAnswer skin_library_update(state::AppContext& ctx, const nlohmann::json& args);
SkinCommandAnswer skin_library_remove(state::AppContext& ctx, const nlohmann::json& args);
SkinCommandAnswer skin_library_apply(state::AppContext& ctx, const nlohmann::json& args);
SkinCommandAnswer skin_library_export(state::AppContext& ctx, const nlohmann::json& args);

// Online skin lookup.
SkinCommandAnswer skin_download(state::AppContext& ctx, const nlohmann::json& args);
SkinCommandAnswer skin_library_download(state::AppContext& ctx, const nlohmann::json& args);

// "data:image/png;base64," + the standard Base64 of the bytes.
std::string png_data_url(std::string_view png);

}  // namespace quendari::accounts
