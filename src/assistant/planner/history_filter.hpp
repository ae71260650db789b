#pragma once
// The earlier turns the interface sends, made fit to go to the AI.
#include <vector>

#include "assistant/plan_records.hpp"

namespace quendari::planner {

inline constexpr std::size_t kMaxTurnChars = 4000;
inline constexpr std::size_t kSentTurnChars = 800;

// Turns of the player or the assistant ("ai" sent as "assistant"), not blank,
// at most 4,000 characters, each cut to its first 800 characters.
std::vector<assistant::ChatTurn> filter_history(const std::vector<assistant::ChatTurn>& turns);

}  // namespace quendari::planner
