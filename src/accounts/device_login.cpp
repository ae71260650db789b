#include "accounts/device_login.hpp"

namespace quendari::accounts {

DeviceLogin& device_login(platform::AppHandle& app) {
  if (auto table = app.state<DeviceLogin>()) return *table;
  // A second registration keeps the first, so racing callers share one table.
  app.manage(std::make_shared<DeviceLogin>());
  return *app.state<DeviceLogin>();
}

}  // namespace quendari::accounts
