/*
 * Starts a Microsoft device sign-in: it checks that the network and the client id are usable,
 * requests a device code and keeps the answer for later polling. Only the last step touches the
 * pending sign-in, so any earlier failure leaves a previous one as it was.
 */
#include <nlohmann/json.hpp>

#include "accounts/device_login.hpp"
#include "accounts/form_body.hpp"
#include "accounts/microsoft_client_id.hpp"
#include "accounts/microsoft_endpoints.hpp"
#include "accounts/microsoft_login_commands.hpp"
#include "accounts/service_step.hpp"
#include "accounts/uuid_text.hpp"
#include "net/app_http_client.hpp"
#include "net/online_probe.hpp"
#include "state/state_file.hpp"

namespace quendari::accounts {
namespace {

constexpr const char* kNeedClientId =
    "请在设置中填写自己的 Microsoft 公共客户端应用 ID，并启用设备代码流及 Minecraft API 权限。";

}  // namespace

Result<nlohmann::ordered_json> begin_login(state::AppContext& ctx, const nlohmann::json&) {
  auto& app = *ctx.state;
  auto client = net::app_http_client(app);
  if (!client || !net::probe_online(*client, app.timeouts.online_probe)) return fail(net::OFFLINE_MESSAGE);

  std::string client_id;
  {
    // The id is copied out inside this block so that the configuration lock is released before the
    // request goes out.
    auto config = app.config.lock();
    if (!config) return fail(state::kConfigLockFailed);
    client_id = effective_microsoft_client_id((*config)->settings);
  }
  if (!parse_uuid_text(client_id)) return fail(kNeedClientId);

  // The id goes out exactly as the user stored it.
  const auto body = form_body({{"client_id", client_id}, {"scope", kMicrosoftScope}});
  auto transfer = client->open(form_post(kDeviceCodeUrl, body));
  if (!transfer) return fail("无法连接 Microsoft 登录服务");
  auto device = read_json_response(*transfer, "设备登录请求");
  if (!device) return fail(device.error());
  // Only an object can carry a device code; anything else is refused before
  // it could replace a sign-in already in progress.
  if (!device->is_object()) return fail("设备登录请求返回数据格式错误");

  (*device)["started_at"] = unix_secs_from(app.clock->now());
  (*device)["last_poll"] = 0;
  nlohmann::ordered_json answer;
  // Only these four members go back to the caller, with null for a missing one. The rest, the
  // device code included, stays in the pending state. The copy must come before the move below
  // empties `device`.
  for (const char* key : {"user_code", "verification_uri", "expires_in", "interval"}) {
    auto it = device->find(key);
    answer[key] = it == device->end() ? nlohmann::json(nullptr) : *it;
  }

  auto pending = device_login(ctx.app).pending.lock();
  if (!pending) return fail(kLoginLockFailed);
  **pending = std::move(*device);
  return answer;
}

}  // namespace quendari::accounts
