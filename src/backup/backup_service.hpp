#pragma once
// The backup service: one fixed HTTPS address of a script, the operation in
// the query pair "action", JSON both ways (sorted, compact bodies), a bearer
// token from a signed challenge on every request of a session.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "backup/device_key.hpp"
#include "core/result.hpp"
#include "core/timeouts.hpp"
#include "net/http_client.hpp"
#include "state/app_state.hpp"

namespace quendari::backup {

inline constexpr const char* kBackupUrlInvalid = "云备份地址无效";
inline constexpr const char* kBackupUrlNotPlainHttps = "云备份地址必须为不含查询参数的 HTTPS PHP 地址";
inline constexpr const char* kBackupSendFailed = "云备份连接失败或超时";
inline constexpr const char* kBackupReplyTooLarge = "云备份响应过大";
inline constexpr const char* kBackupReplyCut = "云备份响应中断";
inline constexpr const char* kBackupChallengeInvalid = "认证挑战无效";
inline constexpr const char* kBackupAuthFailed = "云备份认证失败";
inline constexpr const char* kBackupUserAgent = "Tolvaren/0.2.0";
inline constexpr std::size_t kBackupReplyLimit = 16'777'216;

// The built-in endpoint (a build setting); the stored setting never redirects.
std::string default_backup_url();

// https, a host, no user name or password, no query (not even "?"), no fragment.
Status check_backup_url(std::string_view url);

struct BackupSession {
  std::string url;
  std::string token;  // empty until signed in
  net::Client client;
  Timeouts timeouts;  // the cancel poll and the pause between chunk attempts
};

// The client: its own user agent, no redirects, the service's time limits.
Result<net::Client> backup_http_client(const state::AppState& state);

// A session with an empty token: checks the address and builds the client.
Result<BackupSession> open_backup_session(const state::AppState& state, std::string url);

// The endpoint with "action" (and further pairs, in order) appended.
std::string backup_action_url(const BackupSession& session, std::string_view action,
                              std::initializer_list<std::pair<std::string_view, std::string>> more = {});

// A request of the session: its Authorization header added.
net::Request backup_request(const BackupSession& session, std::string method, std::string url);

// Reads a JSON answer piece by piece (at most 16 MiB) and judges its status.
Result<nlohmann::json> read_backup_reply(net::Transfer& transfer);

// POSTs a JSON body (compact, keys sorted) and reads the answer.
Result<nlohmann::json> backup_post(const BackupSession& session, std::string_view action, const nlohmann::json& body,
                                   const runtime::CancelFlag& cancel = nullptr);

// Builds the session and signs in with a signed challenge.
Result<BackupSession> backup_authenticate(const state::AppState& state, std::string url, const DeviceKey& key);

}  // namespace quendari::backup
