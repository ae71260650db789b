#pragma once
// The commands that hand analysed game failures to the interface.
#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_context.hpp"

namespace quendari::launch {

inline constexpr const char* kGameErrorsUnavailable = "错误记录不可用";

// game_error_ack {token}: marks the record handed over; unknown tokens are no error.
Result<nlohmann::ordered_json> game_error_ack_command(state::AppContext& ctx, const nlohmann::json& args);
// game_error_pending: the oldest record not yet handed over (then marked), or null.
Result<nlohmann::ordered_json> game_error_pending_command(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::launch
