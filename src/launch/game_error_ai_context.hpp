#pragma once
// The document a failure analysis sends to the AI service: the record's own
// logs and findings, the instance, and what is installed right now.
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "launch/game_error_record.hpp"
#include "state/app_state.hpp"

namespace quendari::launch {

inline constexpr std::size_t kAiContextMaxMods = 160;
inline constexpr const char* kInventoryNote = "模组清单是在点击分析时读取的，可能已在崩溃后改变；以本次日志为证据。";

// Members in byte order. Log texts and findings pass through
// `redact_secrets` with `secrets`, so nothing the launcher holds leaves with them.
nlohmann::json failure_analysis_context(state::AppState& state, const GameErrorRecord& record,
                                        const std::vector<std::string>& secrets);

}  // namespace quendari::launch
