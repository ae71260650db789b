/*
 * Decides which key belongs to an AI address and builds the HTTP client for the requests. An
 * address equal to the built-in base URL after stripping gets the built-in key, and other
 * addresses get the stored provider key. The client is set up separately from that choice, with
 * time-outs and overrides taken from the app state and an optional local address to bind to.
 */
#include "assistant/ai_client.hpp"

#include <arpa/inet.h>

#include <mutex>

#include <fmt/format.h>

#include "core/build_config.hpp"
#include "core/product.hpp"
#include "core/utf8.hpp"
#include "net/net_overrides.hpp"
#include "core/unicode_trim.hpp"
#include "state/app_state.hpp"
#include "state/credentials.hpp"

namespace quendari::assistant {
namespace {

std::string_view strip_base_suffixes(std::string_view address) {
  while (address.ends_with('/')) address.remove_suffix(1);
  while (address.ends_with("/v1")) address.remove_suffix(3);
  return address;
}

#ifdef QUENDARI_TEST_HOOKS
std::mutex test_key_mutex;
std::optional<std::string> test_key;
#endif

// The key is a build setting; a build without one has no built-in service.
std::string builtin_ai_key() {
#ifdef QUENDARI_TEST_HOOKS
  std::lock_guard lock(test_key_mutex);
  if (test_key) return *test_key;
#endif
  return build::builtin_ai_key;
}

bool is_ip_address(const std::string& text) {
  // Sized for IPv6, the larger of the two forms inet_pton writes here.
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

}  // namespace

#ifdef QUENDARI_TEST_HOOKS
void set_builtin_ai_key_for_testing(std::optional<std::string> key) {
  std::lock_guard lock(test_key_mutex);
  test_key = std::move(key);
}
#endif

bool is_builtin_ai_endpoint(std::string_view address) {
  return strip_base_suffixes(address) == std::string_view(build::builtin_ai_base_url);
}

bool is_builtin_model(std::string_view model) {
  // This is a plain, case-sensitive substring search, so "sol" also matches inside a longer word
  // such as "console".
  return model.find("5.6") != std::string_view::npos || model.find("sol") != std::string_view::npos;
}

Result<std::string> provider_api_key(std::string_view provider_url) {
  if (is_builtin_ai_endpoint(provider_url)) {
    std::string key = builtin_ai_key();
    // An empty key or one that is not valid UTF-8 is an error. It does not fall back to the stored
    // provider key, which belongs to other services.
    if (key.empty() || !is_valid_utf8(key)) return fail(kBuiltinAiUnavailable);
    return key;
  }
  return state::require_credential(state::provider_key_entry);
}

Result<net::Client> build_ai_client(const state::AppState& state, std::string_view interface) {
  net::ClientBuilder builder;
  builder.user_agent(fmt::format("{}/{}", product::name, product::version))
      .connect_timeout(state.timeouts.ai_connect)
      .request_timeout(state.timeouts.ai_request)
      .redirects(net::RedirectPolicy::none())
      .overrides(net::merge_net_overrides(state.net_overrides, net::process_net_overrides()));

  const std::string bound(trim_unicode_whitespace(interface));
  // Blank text means no binding, and the proxy setting of the builder is then left alone.
  if (!bound.empty()) {
    // A bound client goes straight out of that adapter, never through a proxy.
    builder.no_proxy(true);
    // An adapter name such as "eth0" is refused here, since only a literal IPv4 or IPv6 address
    // passes inet_pton.
    if (!is_ip_address(bound)) return fail(kAiInterfaceNotAnAddress);
    builder.local_address(bound);
  }

  auto client = builder.build();
  if (!client) return fail(kAiClientFailed);
  return std::move(*client);
}

}  // namespace quendari::assistant
