#pragma once
// The AI service's verdict on a failure: read strictly from the answer body,
// then laid over a copy of the stored record.
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "launch/game_error_record.hpp"

namespace quendari::launch {

inline constexpr std::size_t kAiSummaryMaxChars = 1500;
inline constexpr std::size_t kAiMaxCauses = 3;
inline constexpr std::size_t kAiMaxSuggestions = 4;
inline constexpr std::size_t kAiItemMaxChars = 400;

struct AiVerdict {
  std::string summary;                // as sent, untrimmed
  std::vector<std::string> causes;    // at most 3, each at most 400 characters
  std::vector<std::string> suggestions;  // at most 4, each at most 400 characters
};

// The verdict in a chat-completions answer body, or the text saying why not
// (each keeps the user's first analysis).
Result<AiVerdict> read_ai_verdict(std::string_view body);

// The record with the verdict's summary, findings and suggestions, marked "ai".
GameErrorRecord apply_ai_verdict(GameErrorRecord record, const AiVerdict& verdict);

}  // namespace quendari::launch
