#pragma once
// Runs one tool call of the AI's reply and answers the tool message that goes
// back into the conversation. Nothing here fails: a failure becomes the
// message's {"error": text}.
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_state.hpp"

namespace quendari::planner {

inline constexpr std::size_t kReadFileMaxBytes = 32'768;
inline constexpr std::uint32_t kToolSearchLimit = 8;

// A UTF-8 text file of the data folder, at most 32 KB, with every secret the
// launcher holds and every credential-looking token masked.
Result<std::string> read_data_file(state::AppState& state, std::string_view path);

// {"content", "role": "tool", "tool_call_id"} for one call object of a reply.
nlohmann::json run_assistant_tool(state::AppState& state, const nlohmann::json& call);

}  // namespace quendari::planner
