#pragma once
// mod_catalog_recommend {id}: up to six catalogue mods the AI service picks
// for an instance from three catalogue searches, each checked for a version
// that fits, answered in the shape of a catalogue search page.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_context.hpp"

namespace quendari::content {

// The model the built-in service is asked for; any other address gets the
// user's own `model` setting.
inline constexpr std::string_view kBuiltinRecommendModel = "gpt-5.6-sol";
inline constexpr std::size_t kRecommendBodyLimit = 131'072;
inline constexpr std::size_t kRecommendMaxPicks = 6;
inline constexpr std::size_t kRecommendTextChars = 90;

struct RecommendPick {
  std::string project_id;  // empty when not text
  std::string reason;      // already defaulted and cut
};

struct RecommendAnswer {
  std::string summary;               // already defaulted and cut
  std::vector<RecommendPick> picks;  // the first six elements, in order
};

// The picks in a chat-completions answer body, or the text saying why not.
Result<RecommendAnswer> read_recommend_answer(std::string_view body);

// The whole recommendation for an instance (online is not tested here).
Result<nlohmann::json> recommend_mods(state::AppState& state, std::string_view instance_id);

Result<nlohmann::ordered_json> mod_catalog_recommend_command(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::content
