#include "accounts/login_runtime.hpp"

namespace quendari::accounts {

void register_runtime(platform::AppHandle& app) { app.manage(std::make_shared<LoginRuntime>()); }

}  // namespace quendari::accounts
