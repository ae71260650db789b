/*
 * Turns the profiles of a server's answer into id and name pairs, or refuses the whole list at the
 * first bad one. profile_name checks the name itself and leaves the id to profile_uuid, whose
 * error it passes on unchanged.
 */
#include "accounts/auth_profiles.hpp"

#include <nlohmann/json.hpp>

#include "accounts/player_name.hpp"
#include "accounts/uuid_text.hpp"

namespace quendari::accounts {

Result<std::string> profile_uuid(const nlohmann::json& profile) {
  if (!profile.is_object()) return fail("角色 UUID 缺失");
  auto id = profile.find("id");
  if (id == profile.end() || !id->is_string()) return fail("角色 UUID 缺失");
  auto digits = parse_uuid_text(id->get<std::string>());
  if (!digits) return fail("角色 UUID 格式无效");
  return *digits;
}

Result<std::vector<AuthProfile>> profile_name(const std::vector<nlohmann::json>& profiles) {
  std::vector<AuthProfile> out;
  for (const auto& profile : profiles) {
    auto name = profile.is_object() ? profile.find("name") : profile.end();
    if (!profile.is_object() || name == profile.end() || !name->is_string() ||
        !is_valid_player_name(name->get<std::string>()))
      return fail("认证服务返回的角色名无效");
    // Runs after the name check, so a profile wrong in both reports its name.
    auto id = profile_uuid(profile);
    if (!id) return fail(id.error());
    out.push_back({*id, name->get<std::string>()});
  }
  return out;
}

}  // namespace quendari::accounts
