#include "assistant/ai_url.hpp"

#include "net/https_url_check.hpp"

namespace quendari::assistant {

Result<std::string> normalize_api_url(std::string_view address) {
  constexpr std::string_view https = "https://";
  std::string candidate;
  if (address.starts_with(https)) {
    candidate = address;
  } else if (address.find("://") != std::string_view::npos) {
    return fail("API 地址必须使用 HTTPS。");
  } else {
    candidate = std::string(https) + std::string(address);
  }

  auto parts = net::check_https_url(candidate);
  if (!parts) return fail("API 地址格式不正确");
  if (parts->has_credentials || parts->has_query || parts->has_fragment)
    return fail("请输入不含密码、查询参数的 HTTPS API 地址。");

  // The text as typed (letter case kept, white space not trimmed); slashes go
  // first, then every trailing "/v1".
  while (candidate.ends_with('/')) candidate.pop_back();
  while (candidate.ends_with("/v1")) candidate.resize(candidate.size() - 3);
  return candidate;
}

}  // namespace quendari::assistant
