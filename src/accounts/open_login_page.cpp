/*
 * Hands the fixed login page to the desktop's opener as a detached process; the answer is null
 * once it has started, otherwise the start error.
 */
#include <nlohmann/json.hpp>

#include "accounts/microsoft_endpoints.hpp"
#include "accounts/microsoft_login_commands.hpp"
#include "platform/desktop_open.hpp"

namespace quendari::accounts {

Result<nlohmann::ordered_json> open_login_page(state::AppContext&, const nlohmann::json&) {
  auto started = platform::spawn_detached({platform::desktop_opener(), kDeviceLoginPage});
  if (!started) return fail(started.error());
  return nlohmann::ordered_json(nullptr);
}

}  // namespace quendari::accounts
