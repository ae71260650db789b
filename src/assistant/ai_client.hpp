#pragma once
// What every AI request goes through: which service the address names, which
// key to send, and the client that sends it.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "net/http_client.hpp"

namespace quendari::state {
struct AppState;
}

namespace quendari::assistant {

inline constexpr const char* kBuiltinAiUnavailable = "内置 AI 连接不可用";
inline constexpr const char* kAiInterfaceNotAnAddress = "Linux 直连绑定请填写物理网卡的本机 IP 地址。";
inline constexpr const char* kAiClientFailed = "无法创建 AI 直连客户端，请检查网卡设置。";

// Whether the address, without trailing "/" and "/v1", is the built-in service.
bool is_builtin_ai_endpoint(std::string_view address);

// Model identifiers of the built-in family contain "5.6" or "sol".
bool is_builtin_model(std::string_view model);

// The built-in service's key for its address; otherwise the stored
// "provider-key" (the store's texts pass through).
Result<std::string> provider_api_key(std::string_view provider_url);

// The client for AI requests: its own user agent and time-outs, no redirects
// followed. A non-blank `interface` must be a local IP address; every
// connection then leaves from it and no proxy is used.
Result<net::Client> build_ai_client(const state::AppState& state, std::string_view interface);

#ifdef QUENDARI_TEST_HOOKS
// Test seam: the built-in key to use instead of the build setting (nothing:
// back to the build setting).
void set_builtin_ai_key_for_testing(std::optional<std::string> key);
#endif

}  // namespace quendari::assistant
