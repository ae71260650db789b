#pragma once
// The HTTP side of external authentication servers: a client that speaks only
// https on every hop, the POST to the "authserver" endpoints and the reader of
// their size-capped JSON answers.
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "net/http_client.hpp"
#include "state/app_state.hpp"

namespace quendari::accounts {

inline constexpr const char* kAuthUserAgent = "Quendari/0.6.22";
inline constexpr std::size_t kAuthAnswerLimit = 1024 * 1024;
// Redirects a discovery follows; one more ends it unanswered.
inline constexpr std::size_t kAuthMaxRedirects = 4;

// `follow`: redirects to https targets followed up to four times; otherwise a
// redirect answer is handed back as it is.
Result<net::Client> auth_http_client(const state::AppState& state, bool follow);

// Sends a request only to an https address; anything else fails unsent.
net::HttpResult<net::Transfer> open_https(const net::Client& client, const net::Request& request);

// The body as JSON, at most 1 MiB.
Result<nlohmann::json> read_auth_response(net::Transfer& transfer);

// POST of `body` to "authserver/<endpoint>" below the server's API root.
Result<nlohmann::json> yggdrasil_post(const net::Client& client, std::string_view server, std::string_view endpoint,
                                      const nlohmann::json& body);

}  // namespace quendari::accounts
