#pragma once
// Reading the plain arguments of the catalogue commands inside their handlers,
// with the command shell's own texts, so a handler called directly refuses
// exactly what the dispatcher would.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_context.hpp"

namespace quendari::content {

// A required text argument.
Result<std::string> text_argument(const nlohmann::json& args, std::string_view command, std::string_view key);
// An optional text argument: absent or null gives nothing.
Result<std::optional<std::string>> optional_text_argument(const nlohmann::json& args, std::string_view command,
                                                          std::string_view key);
// The state, or the not-ready text before start-up has loaded it.
Result<state::AppState*> ready_state(state::AppContext& ctx);

}  // namespace quendari::content
