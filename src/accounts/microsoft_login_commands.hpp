#pragma once
// Microsoft device-code sign-in: begin, poll until confirmed, sign out, and
// open the device-login page.
#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_context.hpp"

namespace quendari::accounts {

Result<nlohmann::ordered_json> begin_login(state::AppContext& ctx, const nlohmann::json& args);
Result<nlohmann::ordered_json> poll_login(state::AppContext& ctx, const nlohmann::json& args);
Result<nlohmann::ordered_json> sign_out(state::AppContext& ctx, const nlohmann::json& args);
Result<nlohmann::ordered_json> open_login_page(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::accounts
