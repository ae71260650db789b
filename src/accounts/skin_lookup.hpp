#pragma once
// Finding a character's skin by name or UUID through the game's public
// services; every request goes through the trusted skin download.
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "state/app_state.hpp"

namespace quendari::accounts {

inline constexpr std::size_t kProfileAnswerLimit = 100'000;  // decimal, as the services' answers are small

struct FetchedSkin {
  std::string png;     // as downloaded, not yet checked
  std::string source;  // "来自角色 " + the character's name
  std::string model;   // "default" or "slim"
};

Result<FetchedSkin> lookup_player_skin(const state::AppState& state, std::string_view input);

}  // namespace quendari::accounts
