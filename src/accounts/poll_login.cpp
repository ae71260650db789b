/*
 * Makes one poll of a device login that was started earlier and is kept in a shared table. Under
 * the table's lock it checks expiry and pace, notes the poll time and copies the login; the lock
 * is then released before the token request. The answer decides what follows: still pending,
 * slower polling, failure, or the sign-in chain, after which the pending login is cleared.
 */
#include <limits>

#include <nlohmann/json.hpp>

#include "accounts/device_login.hpp"
#include "accounts/form_body.hpp"
#include "accounts/microsoft_account.hpp"
#include "accounts/microsoft_client_id.hpp"
#include "accounts/microsoft_endpoints.hpp"
#include "accounts/microsoft_login_commands.hpp"
#include "accounts/service_step.hpp"
#include "net/app_http_client.hpp"
#include "net/json_depth.hpp"
#include "state/state_file.hpp"

namespace quendari::accounts {
namespace {

using nlohmann::json;

// Gives nothing for a missing key, a negative number, a fraction or a string, so callers can fall
// back to a default.
std::optional<std::uint64_t> unsigned_member(const json& value, const char* key) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(key);
  if (it == value.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

// A device answer may carry any number; the sums must not wrap around.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Compares against max - b, which cannot wrap, instead of testing the sum afterwards.
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

nlohmann::ordered_json pending_answer(bool pending) { return nlohmann::ordered_json{{"pending", pending}}; }

}  // namespace

Result<nlohmann::ordered_json> poll_login(state::AppContext& ctx, const nlohmann::json&) {
  auto& app = *ctx.state;
  auto& table = device_login(ctx.app);
  json copy;
  {
    auto pending = table.pending.lock();
    if (!pending) return fail(kLoginLockFailed);
    if (!**pending) return fail("请先开始登录");
    json& login = ***pending;
    // Without a start time the login counts as begun at 0, so with the default 900 seconds it has
    // long expired.
    const std::uint64_t started_at = unsigned_member(login, "started_at").value_or(0);
    const std::uint64_t expires_in = unsigned_member(login, "expires_in").value_or(900);
    // The last second still counts: started at 1000 with 900 seconds, a poll at 1900 passes and
    // one at 1901 fails.
    if (saturating_add(started_at, expires_in) < unix_secs_from(app.clock->now()))
      return fail("登录代码已过期，请重新登录。");
    // Written before the request goes out, so overlapping polls within the
    // interval answer pending without reaching the token endpoint.
    const std::uint64_t now = unix_secs_from(app.clock->now());
    const std::uint64_t last_poll = unsigned_member(login, "last_poll").value_or(0);
    const std::uint64_t interval = unsigned_member(login, "interval").value_or(5);
    // With the last poll at 1000 and an interval of 5, a call at 1004 answers pending at once and
    // one at 1005 goes on.
    if (now < saturating_add(last_poll, interval)) return pending_answer(true);
    login["last_poll"] = now;
    copy = login;
  }

  std::string client_id;
  {
    // Taken only after the table's lock is released, so this function does not hold both locks
    // together.
    auto config = app.config.lock();
    if (!config) return fail(state::kConfigLockFailed);
    client_id = effective_microsoft_client_id((*config)->settings);
  }
  auto device_code = copy.find("device_code");
  if (device_code == copy.end() || !device_code->is_string()) return fail("登录状态失效");

  const auto body = form_body({{"client_id", client_id},
                               {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                               {"device_code", device_code->get<std::string>()}});
  auto client = net::app_http_client(app);
  if (!client) return fail("Microsoft 登录连接失败");
  // The token endpoint words its refusals (pending, slow down) as JSON with a
  // 400 status, so the body is read whatever the status.
  auto response = client->fetch(form_post(kTokenUrl, body));
  if (!response) return fail("Microsoft 登录连接失败");
  // Nesting is measured on the raw text, before the parser builds any value from it.
  if (net::json_nesting_depth(response->body) > net::MAX_JSON_DEPTH) return fail("Microsoft 登录响应无效");
  auto answer = json::parse(response->body, nullptr, false);
  if (answer.is_discarded()) return fail("Microsoft 登录响应无效");

  if (auto error = answer.is_object() ? answer.find("error") : answer.end();
      answer.is_object() && error != answer.end() && error->is_string()) {
    const std::string code = error->get<std::string>();
    if (code == "authorization_pending") return pending_answer(true);
    if (code == "slow_down") {
      auto pending = table.pending.lock();
      if (!pending) return fail(kLoginLockFailed);
      // The table was unlocked during the request, so the login may be gone by now; then there is
      // nothing to slow down.
      if (**pending) {
        // Each slow_down adds 5 seconds: 5 becomes 10, then 15. A login without an interval gets
        // 10, the default 5 plus 5.
        auto interval = unsigned_member(copy, "interval");
        (***pending)["interval"] = interval ? saturating_add(*interval, 5) : 10;
      }
      return pending_answer(true);
    }
    return fail("Microsoft 登录未完成。代码可能过期或授权被拒绝，请重新登录。");
  }

  auto token = microsoft_sign_in_chain(app, answer, true);
  if (!token) return fail(token.error());
  // Cleared only once the chain has succeeded; after a failed chain the login stays in the table.
  auto pending = table.pending.lock();
  if (!pending) return fail(kLoginLockFailed);
  (**pending).reset();
  return pending_answer(false);
}

}  // namespace quendari::accounts
