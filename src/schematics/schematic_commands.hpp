#pragma once
// Handlers of the schematic commands.
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "schematics/preview_limits.hpp"
#include "schematics/schematic_thumbnail.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/app_context.hpp"
#include "state/records.hpp"

namespace quendari::schematics {

inline constexpr std::uint64_t kMaxImportFileBytes = 67'108'864;
inline constexpr std::uint64_t kThumbnailMaxBytes = 8'388'608;

Result<nlohmann::ordered_json> schematic_list_command(state::AppContext& ctx, const nlohmann::json& args);
Result<nlohmann::ordered_json> schematic_import_command(state::AppContext& ctx, const nlohmann::json& args);
Result<nlohmann::ordered_json> schematic_delete_command(state::AppContext& ctx, const nlohmann::json& args);
Result<nlohmann::ordered_json> schematic_preview_command(state::AppContext& ctx, const nlohmann::json& args);
Result<nlohmann::ordered_json> schematic_thumbnail_command(state::AppContext& ctx, const nlohmann::json& args);

// The loaded state and the instance named by the "id" argument.
struct CommandInstance {
  state::AppState* state = nullptr;
  state::Instance instance;
};
Result<CommandInstance> command_instance(state::AppContext& ctx, const nlohmann::json& args);

// What import and delete hold while they change the folder: the operation
// lock (awaited first), with the instance, refused while its game runs.
struct FolderChange {
  runtime::OperationLock::Holder held;
  state::Instance instance;
};
Result<FolderChange> begin_folder_change(state::AppContext& ctx, const nlohmann::json& args);

// Whether a failed light-profile load was refused by a limit (the file may
// still be shown under a larger profile).
bool is_limit_refusal(const std::string& message);

}  // namespace quendari::schematics
