#pragma once
// The content page of an instance: what lies in its mods, shader-pack,
// resource-pack and screenshot folders, which of it is switched on, opening
// and importing files, and switching a mod or pack on or off.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_context.hpp"

namespace quendari::content {

inline constexpr std::size_t kListingMaxEntries = 2000;
inline constexpr const char* kContentGone = "文件已不存在，请刷新列表。";

// The ContentListing of one kind. Waits for the operation lock.
Result<nlohmann::ordered_json> list_instance_content(state::AppState& state, std::string_view instance_id,
                                                     std::string_view kind);

// Switches one mod, shader pack or resource pack. Waits for the operation lock.
Status toggle_content(state::AppState& state, std::string_view instance_id, std::string_view kind,
                      std::string_view name, bool on);

// Shows the named item, or the kind's folder (created when missing), in the
// file manager.
Status open_content(state::AppState& state, std::string_view instance_id, std::string_view kind,
                    const std::optional<std::string>& name);

Result<nlohmann::ordered_json> instance_content_command(state::AppContext& ctx, const nlohmann::json& args);
Result<nlohmann::ordered_json> content_open_command(state::AppContext& ctx, const nlohmann::json& args);
Result<nlohmann::ordered_json> content_import_command(state::AppContext& ctx, const nlohmann::json& args);
Result<nlohmann::ordered_json> content_toggle_command(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::content
