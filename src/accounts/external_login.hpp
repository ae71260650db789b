#pragma once
// External sign-ins waiting for the player to pick a character: in memory
// only, at most four, each usable for 299 seconds.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "accounts/auth_profiles.hpp"
#include "core/guarded.hpp"
#include "core/result.hpp"
#include "platform/app_handle.hpp"

namespace quendari::accounts {

struct PendingExternalLogin {
  std::string api_root;
  std::string server_name;
  std::string login_name;
  std::string access_token;
  std::string client_token;
  std::vector<AuthProfile> profiles;
  std::optional<std::string> selected_profile;
  std::optional<std::string> target_id;
  std::uint64_t created = 0;
};

inline constexpr std::uint64_t kPendingLoginLifetime = 299;
inline constexpr std::size_t kMaxPendingLogins = 4;

struct ExternalLogins {
  Guarded<std::map<std::string, PendingExternalLogin>> pending;
};

using PendingLoginsGuard = Guarded<std::map<std::string, PendingExternalLogin>>::Guard;

// The application's map, registered on first use when start-up has not done so.
ExternalLogins& external_logins(platform::AppHandle& app);
// The locked map, or "登录状态锁定失败".
Result<PendingLoginsGuard> lock_pending_external_logins(platform::AppHandle& app);

inline bool pending_login_expired(const PendingExternalLogin& login, std::uint64_t now) {
  return (now > login.created ? now - login.created : 0) > kPendingLoginLifetime;
}

}  // namespace quendari::accounts
