/*
 * Fetches a JSON document by trying its candidate addresses one after another until one gives a
 * usable answer. fetch_metadata_json sorts the list from metadata_candidates by earlier failures
 * and calls fetch_one for each address. A failed attempt is passed to record_source_failure, which
 * can change the order in later calls, and its text joins the combined error.
 */
#include "net/metadata_fetch.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "net/http_status.hpp"
#include "core/json_depth.hpp"
#include "net/source_failures.hpp"

namespace quendari::net {
namespace {

// Official prefix -> what replaces it on the mirror. Compared as plain text.
const std::array<std::pair<std::string, std::string>, 3>& mirror_mapping() {
  // Hosts are picked by position, so a reordering of ALLOWED_DOWNLOAD_HOSTS must be followed here.
  static const std::array<std::pair<std::string, std::string>, 3> mapping = {{
      {fmt::format("https://{}/", ALLOWED_DOWNLOAD_HOSTS[0]), fmt::format("{}/", METADATA_MIRROR_BASE)},
      {fmt::format("https://{}/", ALLOWED_DOWNLOAD_HOSTS[2]), fmt::format("{}/", METADATA_MIRROR_BASE)},
      {fmt::format("https://{}/v2/", ALLOWED_DOWNLOAD_HOSTS[6]), fmt::format("{}/fabric-meta/v2/", METADATA_MIRROR_BASE)},
  }};
  return mapping;
}

Result<nlohmann::json> fetch_one(const Client& client, const std::string& url, const MetadataOptions& options) {
  Q_TRY(check_download_source(url));
  RequestOptions request;
  request.timeout = options.timeout;
  auto transfer = client.open(Request::get(url), request);
  if (!transfer) return fail("无法连接下载服务，请检查网络。");
  const ResponseHead& head = transfer->head();
  if (head.status >= 400 && head.status <= 599)
    return fail(http_status_message("获取下载信息", static_cast<std::uint16_t>(head.status)));
  // Redirects may have led to another host, so the address that answered is checked as well before
  // its body is read.
  Q_TRY(check_download_source(head.final_url));

  std::string body;
  for (;;) {
    auto piece = transfer->next();
    if (!piece) return fail("下载元数据中断");
    if (!*piece) break;
    // Counts received bytes before appending, which also covers answers that announce no length.
    if (body.size() + (*piece)->size() > METADATA_MAX_BYTES) return fail("元数据超出 16 MB 限制。");
    body.append(**piece);
  }
  // Writing a value recurses per level: a document nested absurdly deep is
  // treated like any other unusable answer.
  if (json_nesting_depth(body) > MAX_JSON_DEPTH) return fail("服务返回了无效的 JSON。");
  // With exceptions turned off, bad input yields a discarded value instead of a throw.
  auto value = nlohmann::json::parse(body, nullptr, false);
  if (value.is_discarded()) return fail("服务返回了无效的 JSON。");
  return value;
}

}  // namespace

std::vector<std::string> metadata_candidates(std::string_view url) {
  std::vector<std::string> list;
  for (const auto& [prefix, replacement] : mirror_mapping()) {
    if (url.starts_with(prefix)) {
      list.push_back(replacement + std::string(url.substr(prefix.size())));
      break;
    }
  }
  // A mirror address matches no prefix, so the list is still empty and gets it just once.
  if (list.empty() || list.back() != url) list.emplace_back(url);
  return list;
}

Result<nlohmann::json> fetch_metadata_json(const Client& client, std::string_view url, const MetadataOptions& options) {
  const Clock& clock = options.clock ? *options.clock : *system_clock();
  auto candidates = order_sources_by_failures(metadata_candidates(url), clock);
  std::string failures;
  for (const auto& candidate : candidates) {
    auto value = fetch_one(client, candidate, options);
    if (value) return value;
    record_source_failure(candidate, value.error(), clock);
    if (!failures.empty()) failures += '\n';
    failures += fmt::format("{}；来源：{}", value.error(), candidate);
  }
  return fail(failures);
}

}  // namespace quendari::net
