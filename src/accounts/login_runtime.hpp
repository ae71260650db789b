#pragma once
// The sign-in in progress, registered on the application at start-up.
#include <optional>
#include <string>

#include "core/guarded.hpp"
#include "platform/app_handle.hpp"

namespace quendari::accounts {

struct LoginRecord {
  std::string device_code;
};

struct LoginRuntime {
  Guarded<std::optional<LoginRecord>> login;
};

void register_runtime(platform::AppHandle& app);

}  // namespace quendari::accounts
