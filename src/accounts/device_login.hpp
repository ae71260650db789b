#pragma once
// The Microsoft device-code sign-in in progress: the device-authorization
// answer kept whole, plus "started_at" and "last_poll". One per process, in
// memory only; a new sign-in replaces it.
#include <optional>

#include <nlohmann/json.hpp>

#include "core/guarded.hpp"
#include "platform/app_handle.hpp"

namespace quendari::accounts {

struct DeviceLogin {
  Guarded<std::optional<nlohmann::json>> pending;
};

inline constexpr const char* kLoginLockFailed = "登录锁定失败";

// The application's table, registered on first use when start-up has not done so.
DeviceLogin& device_login(platform::AppHandle& app);

}  // namespace quendari::accounts
