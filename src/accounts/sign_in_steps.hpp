#pragma once
// The four network steps that turn a Microsoft access token into a game
// account: Xbox Live user token, XSTS token, game-services login, profile.
#include <cstdint>
#include <string>

#include "core/result.hpp"
#include "state/app_state.hpp"

namespace quendari::accounts {

struct XstsToken {
  std::string user_hash;
  std::string token;
};

struct GameLogin {
  std::string access_token;
  std::uint64_t expires_in = 3600;
};

struct PlayerProfile {
  std::string name;
  std::string id;
};

inline constexpr const char* kProfileStepLabel = "读取 Minecraft 账户";

Result<std::string> xbox_user_token(const state::AppState& state, const std::string& microsoft_access_token);
Result<XstsToken> xsts_token(const state::AppState& state, const std::string& user_token);
Result<GameLogin> game_services_login(const state::AppState& state, const XstsToken& xsts);
Result<PlayerProfile> player_profile(const state::AppState& state, const std::string& game_token);

}  // namespace quendari::accounts
