/*
 * Copies the usable turns in their order, settling the role first and the length after it.
 */
#include "assistant/planner/history_filter.hpp"

#include "core/unicode_trim.hpp"
#include "core/utf8.hpp"

namespace quendari::planner {

std::vector<assistant::ChatTurn> filter_history(const std::vector<assistant::ChatTurn>& turns) {
  std::vector<assistant::ChatTurn> sent;
  for (const auto& turn : turns) {
    std::string role;
    if (turn.role == "user") {
      role = "user";
    } else if (turn.role == "assistant" || turn.role == "ai") {
      role = "assistant";
    } else {
      continue;
    }
    // Length is counted in Unicode scalars, not bytes: 4,000 Chinese characters pass and are then
    // shortened, while 4,001 drop the whole turn.
    if (trim_unicode_whitespace(turn.content).empty() || utf8_scalar_count(turn.content) > kMaxTurnChars) continue;
    sent.push_back({std::move(role), std::string(utf8_prefix(turn.content, kSentTurnChars))});
  }
  return sent;
}

}  // namespace quendari::planner
