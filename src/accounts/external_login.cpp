#include "accounts/external_login.hpp"

namespace quendari::accounts {

ExternalLogins& external_logins(platform::AppHandle& app) {
  if (auto table = app.state<ExternalLogins>()) return *table;
  app.manage(std::make_shared<ExternalLogins>());
  return *app.state<ExternalLogins>();
}

Result<PendingLoginsGuard> lock_pending_external_logins(platform::AppHandle& app) {
  auto guard = external_logins(app).pending.lock();
  if (!guard) return fail("登录状态锁定失败");
  return std::move(*guard);
}

}  // namespace quendari::accounts
