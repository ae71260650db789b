/*
 * Fetches the game profile with the game token as bearer and hands back its name and id as text.
 * Transport, status and JSON failures come back from run_service_step unchanged; a missing or
 * non-string member fails here with its own message.
 */
#include <nlohmann/json.hpp>

#include "accounts/microsoft_endpoints.hpp"
#include "accounts/service_step.hpp"
#include "accounts/sign_in_steps.hpp"

namespace quendari::accounts {

Result<PlayerProfile> player_profile(const state::AppState& state, const std::string& game_token) {
  auto request = net::Request::get(kGameProfileUrl);
  request.header("Authorization", "Bearer " + game_token).header("Accept", "application/json");
  auto answer = run_service_step(state, request, "无法读取 Minecraft 账户", kProfileStepLabel);
  if (!answer) return fail(answer.error());
  // Kept exactly as the service wrote them; the launch checks the name.
  auto name = answer->is_object() ? answer->find("name") : answer->end();
  // The object test comes first, so later lines may call find on the answer.
  if (!answer->is_object() || name == answer->end() || !name->is_string()) return fail("玩家名缺失");
  auto id = answer->find("id");
  if (id == answer->end() || !id->is_string()) return fail("玩家 UUID 缺失");
  return PlayerProfile{name->get<std::string>(), id->get<std::string>()};
}

}  // namespace quendari::accounts
