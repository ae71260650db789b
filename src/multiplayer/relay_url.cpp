#include "multiplayer/relay_url.hpp"

namespace quendari::multiplayer {

Result<std::string> check_relay_url(std::string_view url) {
  if (url.size() > 512) return fail(kRelayUrlMalformed);
  // No fragment, query or credentials: the address is used exactly as given.
  if (url.find_first_of("#?@ \r\n") != std::string_view::npos) return fail(kRelayUrlMalformed);
  if (url.starts_with("wss://") && url.size() > 6) return std::string(url);
  if (url.starts_with("ws://127.0.0.1:") || url.starts_with("ws://localhost:")) return std::string(url);
  return fail(kRelayUrlNotSecure);
}

}  // namespace quendari::multiplayer
