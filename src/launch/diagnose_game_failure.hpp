#pragma once
// Whether a failed launch or an ended game deserves a failure record, and the
// record itself: the logs of this run and a rule-based first explanation.
#include <cstdint>
#include <optional>
#include <string>

#include "launch/game_error_record.hpp"
#include "platform/app_handle.hpp"
#include "state/app_state.hpp"

namespace quendari::launch {

struct DiagnosisInput {
  std::string instance_id;
  std::uint64_t started_at = 0;  // Unix milliseconds; older files do not count
  bool exited = false;           // the game process was seen to end
  std::int32_t exit_code = 0;    // meaningful only when exited
  std::optional<std::string> launch_error;
};

inline constexpr std::size_t kMaxExcerpts = 7;
inline constexpr std::size_t kMaxFindings = 3;
inline constexpr std::size_t kEvidenceChars = 260;
inline constexpr std::size_t kLaunchErrorSummaryChars = 700;

// None: nothing to report (a stop the user asked for, a clean end, an unknown
// instance). Never fails and writes no file.
std::optional<GameErrorRecord> diagnose_game_failure(platform::AppHandle& app, state::AppState& state,
                                                     const DiagnosisInput& input);

}  // namespace quendari::launch
