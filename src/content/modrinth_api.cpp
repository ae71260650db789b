#include "content/modrinth_api.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "net/download_source.hpp"
#include "net/http_status.hpp"
#include "core/json_depth.hpp"

namespace quendari::content {

Result<nlohmann::json> modrinth_request(const net::Client& client, std::string_view path,
                                        const nlohmann::json* body) {
  std::string url = std::string(kModrinthApiRoot) + std::string(path);
  Q_TRY(net::check_download_source(url));

  net::Request request = net::Request::get(url);
  if (body) {
    request.method = "POST";
    request.body = body->dump();
    request.header("Content-Type", "application/json");
  }
  // Replaces the shared client's own user agent for this request only, so the
  // catalogue keeps its name while the connections stay in the shared pool.
  request.header("User-Agent", std::string(kModrinthUserAgent));
  net::RequestOptions options;
  options.timeout = kModrinthRequestTimeout;

  auto transfer = client.open(request, options);
  if (!transfer) return fail("无法连接 Modrinth。CurseForge 尚未配置发行方 API 密钥，请稍后重试。");
  const net::ResponseHead& head = transfer->head();
  if (head.status >= 400) return fail(net::http_status_message("Modrinth 请求", static_cast<std::uint16_t>(head.status)));
  Q_TRY(net::check_download_source(head.final_url));

  std::string text;
  for (;;) {
    auto piece = transfer->next();
    if (!piece) return fail("Modrinth 响应中断");
    if (!*piece) break;
    if (text.size() + (*piece)->size() > kModrinthMaxBody) return fail("Modrinth 响应超过 8 MB 限制。");
    text.append(**piece);
  }
  // Copying or writing a parsed value recurses per level, so an answer nested
  // absurdly deep is refused like any other unusable answer.
  if (json_nesting_depth(text) > MAX_JSON_DEPTH) return fail("Modrinth 返回了无效数据。");
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return fail("Modrinth 返回了无效数据。");
  return value;
}

Result<nlohmann::json> modrinth_get_url(const net::Client& client, std::string_view url) {
  if (!url.starts_with(kModrinthApiRoot)) return fail("无效的 Modrinth API 地址");
  return modrinth_request(client, url.substr(kModrinthApiRoot.size()));
}

}  // namespace quendari::content
