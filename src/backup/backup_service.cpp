/*
 * Talks to the backup service over HTTPS: checks the address, builds a client, signs in and
 * exchanges JSON. open_backup_session yields a session with an empty token; backup_authenticate
 * fills it by fetching a challenge, signing it and posting the signature back. Both steps go
 * through backup_post, which builds the request from the session and hands the answer to
 * read_backup_reply, so size, JSON and status are judged in one place.
 */
#include "backup/backup_service.hpp"

#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "backup/backup_labels.hpp"
#include "core/build_config.hpp"

namespace quendari::backup {
namespace {

// application/x-www-form-urlencoded value: unreserved bytes kept, the rest escaped.
std::string form_encode(std::string_view value) {
  std::string out;
  // Unsigned, so a byte from 0x80 up gives two hex digits: UTF-8 "é" becomes %C3%A9, and "a b/c"
  // becomes a+b%2Fc.
  for (unsigned char c : value) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '*') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

}  // namespace

std::string default_backup_url() { return build::backup_url; }

Status check_backup_url(std::string_view url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return fail(kBackupUrlInvalid);
  const auto& u = *parsed;
  // has_query() is already true for a bare "?", which matters because backup_action_url appends
  // "?action=" itself. A lone "@" before the host passes, since the user name is empty, while
  // ":pw@" fails on has_password().
  if (u.scheme() != "https" || !u.has_authority() || u.encoded_host().empty() || !u.encoded_user().empty() ||
      u.has_password() || u.has_query() || u.has_fragment()) {
    return fail(kBackupUrlNotPlainHttps);
  }
  return ok();
}

Result<net::Client> backup_http_client(const state::AppState& state) {
  net::ClientBuilder builder;
  // With redirects off, a 3xx answer reaches read_backup_reply as it is, and the bearer token is
  // not carried on to another address.
  builder.overrides(net::merge_net_overrides(state.net_overrides, builder.config().overrides))
      .user_agent(kBackupUserAgent)
      .redirects(net::RedirectPolicy::none())
      .connect_timeout(state.timeouts.backup_connect)
      .request_timeout(state.timeouts.backup_request);
  return builder.build();
}

Result<BackupSession> open_backup_session(const state::AppState& state, std::string url) {
  auto client = backup_http_client(state);
  if (!client) return fail(std::move(client.error()));
  Q_TRY(check_backup_url(url));
  return BackupSession{std::move(url), {}, std::move(*client), state.timeouts};
}

std::string backup_action_url(const BackupSession& session, std::string_view action,
                              std::initializer_list<std::pair<std::string_view, std::string>> more) {
  std::string url = session.url + "?action=" + form_encode(action);
  // Only values are escaped; a name goes in as given and must already be fit for a query.
  for (const auto& [name, value] : more) url += fmt::format("&{}={}", name, form_encode(value));
  return url;
}

net::Request backup_request(const BackupSession& session, std::string method, std::string url) {
  net::Request request{std::move(method), std::move(url), {}, std::nullopt};
  // Also before sign-in, with nothing after "Bearer ".
  request.header("Authorization", "Bearer " + session.token);
  return request;
}

Result<nlohmann::json> read_backup_reply(net::Transfer& transfer) {
  std::string body;
  for (;;) {
    auto piece = transfer.next();
    if (!piece) return fail(kBackupReplyCut);
    if (!*piece) break;
    // Checked before appending, so the buffer never grows past the limit; a body of exactly
    // 16,777,216 bytes still passes.
    if (body.size() + (*piece)->size() > kBackupReplyLimit) return fail(kBackupReplyTooLarge);
    body.append(**piece);
  }
  const int status = transfer.head().status;
  // Parses without exceptions: an empty or malformed body gives a discarded value. This comes
  // before the status check, so an HTML page reports bad JSON even with HTTP 500.
  auto value = nlohmann::json::parse(body, nullptr, false);
  if (value.is_discarded()) {
    return fail(fmt::format("云备份服务没有返回有效 JSON（HTTP {}）。请检查 PHP 部署。", status));
  }
  if (status >= 200 && status <= 299) return value;
  std::string reason = "服务请求失败";
  if (value.is_object()) {
    auto error = value.find("error");
    if (error != value.end() && error->is_string()) reason = error->get<std::string>();
  }
  return fail(fmt::format("云备份：{}（HTTP {}）", reason, status));
}

Result<nlohmann::json> backup_post(const BackupSession& session, std::string_view action, const nlohmann::json& body,
                                   const runtime::CancelFlag& cancel) {
  auto request = backup_request(session, "POST", backup_action_url(session, action));
  request.header("Content-Type", "application/json");
  // Invalid UTF-8 is replaced with U+FFFD; the default handler would throw.
  request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  net::RequestOptions options;
  options.cancel = cancel;
  options.poll = session.timeouts.cancel_poll;
  auto transfer = session.client.open(request, options);
  if (!transfer) return fail(kBackupSendFailed);
  return read_backup_reply(*transfer);
}

Result<BackupSession> backup_authenticate(const state::AppState& state, std::string url, const DeviceKey& key) {
  auto session = open_backup_session(state, std::move(url));
  if (!session) return session;
  auto challenge = backup_post(*session, "challenge", {{"device", key.device_id}});
  if (!challenge) return fail(std::move(challenge.error()));
  // The object test must come first: operator[] with a key throws on an array or a string. On an
  // object a missing key is inserted as null, which then fails is_string().
  if (!challenge->is_object() || !(*challenge)["id"].is_string() || !(*challenge)["challenge"].is_string()) {
    return fail(kBackupChallengeInvalid);
  }
  const std::string id = (*challenge)["id"];
  // The signature covers these exact bytes, four lines each ended by LF; another order or a
  // dropped final LF makes a different message.
  const std::string text = fmt::format("{}\n{}\n{}\n{}\n", kAuthenticationLabel, key.device_id, id,
                                       (*challenge)["challenge"].get<std::string>());
  auto signature = sign_backup_message(key, text);
  if (!signature) return fail(std::move(signature.error()));
  auto answer = backup_post(*session, "authenticate",
                            {{"device", key.device_id}, {"id", id}, {"signature", *signature}});
  if (!answer) return fail(std::move(answer.error()));
  if (!answer->is_object() || !(*answer)["token"].is_string()) return fail(kBackupAuthFailed);
  // backup_request reads the token at each call, so requests built from here on carry it.
  session->token = (*answer)["token"];
  return session;
}

}  // namespace quendari::backup
