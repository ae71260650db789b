/*
 * Sets up the HTTP client that downloads run on and the process-wide state around it. The builder
 * carries the redirect rule and time limits, and the shared client is built from it on first use.
 * Permits and the cancel watch both look at the caller's cancel flag.
 */
#include "net/download_client.hpp"

#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "core/product.hpp"
#include "net/download_source.hpp"
#include "net/url_origin.hpp"

namespace quendari::net {

Status download_redirect_policy(const std::string& target, const std::vector<std::string>& visited) {
  auto parts = parse_address(target);
  if (!parts || parts->scheme != "https") return fail("下载重定向必须使用 HTTPS");
  // The count is of the list passed in: three entries pass, four are refused.
  if (visited.size() > 3) return fail("下载重定向次数过多");
  return ok();
}

ClientBuilder download_client_builder() {
  using std::chrono::seconds;
  ClientBuilder builder;
  builder.user_agent(fmt::format("{}/{}", product::name, product::version))
      .connect_timeout(seconds(8))
      .read_timeout(seconds(15))
      .redirects(RedirectPolicy::custom(&download_redirect_policy))
      // libcurl bounds the whole pool, not each host: two per allowed host.
      .max_idle_connections(static_cast<long>(2 * ALLOWED_DOWNLOAD_HOSTS.size()));
  return builder;
}

Result<Client> shared_download_client() {
  static std::once_flag once;
  // Never deleted, so a thread still downloading while the process exits does not meet a destroyed
  // object.
  static Result<Client>* outcome = nullptr;
  std::call_once(once, [] {
    auto built = download_client_builder().build();
    if (built)
      outcome = new Result<Client>(std::move(*built));
    else
      outcome = new Result<Client>(fail("无法创建兼容下载连接。"));
  });
  return *outcome;
}

Result<DownloadPermit> acquire_download_permit(const runtime::CancelFlag& cancel) {
  static auto* limit = new runtime::FifoSemaphore(DOWNLOAD_PERMITS);
  auto permit = limit->acquire(cancel);
  if (!permit) return fail("已取消下载。");
  return std::move(*permit);
}

// A set flag can be noticed up to one `poll` late.
void wait_for_cancel(const runtime::CancelFlag& flag, std::chrono::milliseconds poll) {
  while (!runtime::is_cancelled(flag)) std::this_thread::sleep_for(poll);
}

}  // namespace quendari::net
