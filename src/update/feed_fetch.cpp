/*
 * Makes one GET for the update feed and turns the reply into an UpdateCheck or a FeedError. The
 * stages run in a fixed order: open, status, final address, size-limited body, parsing, judgement.
 * Network faults, 4xx and 5xx answers and unreadable feeds are marked connection_dependent; an
 * insecure final address, an oversized body and a failed judgement are not.
 */
#include "update/feed_fetch.hpp"

#include <fmt/format.h>

#include "core/update_build_config.hpp"
#include "core/product.hpp"
#include "net/http_status.hpp"

namespace quendari::update {
namespace {

// Counted in bytes and inclusive: a body of exactly 131072 bytes (128 KiB) is accepted, one byte
// more is refused.
constexpr std::size_t kFeedLimit = 131072;

FeedError network_failure(const net::HttpError& error) {
  switch (error.kind) {
    case net::HttpErrorKind::timeout:
    case net::HttpErrorKind::wait_elapsed: return {"连接或响应超时", true};
    case net::HttpErrorKind::connect: return {"连接未建立", true};
    default: return {"网络请求未完成", true};
  }
}

// A body piece that failed: cut off while arriving, or anything else.
FeedError body_failure(const net::HttpError& error) {
  switch (error.kind) {
    case net::HttpErrorKind::timeout:
    case net::HttpErrorKind::wait_elapsed: return {"连接或响应超时", true};
    case net::HttpErrorKind::transport: return {"接收数据时连接中断", true};
    default: return {"更新信息接收中断", true};
  }
}

}  // namespace

std::string update_feed_url(std::string_view running_version) {
  return fmt::format("https://{}/tolvaren/software/up.php?platform=linux&arch=x86_64&current={}&history=1",
                     build::update_host, running_version);
}

std::expected<UpdateCheck, FeedError> fetch_update_feed(const net::Client& client, const std::string& url,
                                                        std::string_view running_version,
                                                        std::chrono::milliseconds total,
                                                        const runtime::CancelFlag& cancel) {
  net::RequestOptions options;
  options.cancel = cancel;
  options.timeout = total;
  auto transfer = client.open(net::Request::get(url).header("Cache-Control", "no-cache"), options);
  if (!transfer) return std::unexpected(network_failure(transfer.error()));
  const auto& head = transfer->head();
  if (head.status >= 400 && head.status <= 599)
    return std::unexpected(
        FeedError{net::http_status_message("检查软件更新", static_cast<std::uint16_t>(head.status)), true});
  // Looks at the address reached after redirects, before any of the body is read, so nothing
  // delivered from a non-HTTPS address gets parsed.
  if (!head.final_url.starts_with("https://")) return std::unexpected(FeedError{"更新服务跳转到了不安全的地址。", false});

  std::string body;
  for (;;) {
    auto piece = transfer->next();
    if (!piece) return std::unexpected(body_failure(piece.error()));
    // An empty piece marks the regular end of the body. A broken transfer arrives as an error
    // above, so a cut body is never parsed as if it were complete.
    if (!*piece) break;
    // Tested before appending, so the buffer never grows past the limit even if the server
    // announces no length.
    if (body.size() + (*piece)->size() > kFeedLimit) return std::unexpected(FeedError{"更新服务返回的数据过大。", false});
    body.append(**piece);
  }
  auto feed = read_feed(body);
  if (!feed) return std::unexpected(FeedError{feed.error(), true});
  auto check = evaluate_update_feed(*feed, running_version);
  // The feed was readable here but its content was refused, so the error is final, unlike the
  // parse failure just above.
  if (!check) return std::unexpected(FeedError{check.error(), false});
  return std::move(*check);
}

}  // namespace quendari::update
