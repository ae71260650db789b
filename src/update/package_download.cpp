/*
 * Fetches an update package into memory and returns it only after its signature has been checked.
 * download_update_package tries the compatible connection first, then the other candidates;
 * download_once makes one attempt and turns its failure into a text. Failed attempts are collected
 * and shown together if none succeeds, whereas a stop ends the whole download at once. A package
 * that arrives but fails verification is not fetched again over another candidate.
 */
#include "update/package_download.hpp"

#include <fmt/format.h>

#include "net/http_status.hpp"
#include "platform/runtime/blocking_work.hpp"
#include "update/package_verification.hpp"
#include "update/update_cache.hpp"
#include "update/update_events.hpp"

namespace quendari::update {
namespace {

// One candidate's attempt: the bytes, or the attempt's text.
Result<std::string> download_once(platform::AppHandle& app, state::AppState& st, UpdateRuntime& runtime,
                                  const net::Client& client, const PendingUpdate& pending,
                                  const runtime::CancelFlag& stop, bool silent) {
  net::RequestOptions options;
  options.cancel = stop;
  options.timeout = runtime.services.timeouts.package;
  // Sets how often the transfer looks at the stop flag, so a cancel takes effect even while the
  // server is silent.
  options.poll = st.timeouts.cancel_poll;
  auto transfer = client.open(net::Request::get(pending.url), options);
  if (!transfer) {
    if (transfer.error().kind == net::HttpErrorKind::cancelled) return fail(kDownloadStopped);
    return fail("更新包下载失败，请检查网络后重试。");
  }
  const auto& head = transfer->head();
  if (head.status >= 400 && head.status <= 599)
    return fail(net::http_status_message("下载更新包", static_cast<std::uint16_t>(head.status)));
  const auto stated = head.content_length;
  // A stated length over the limit is refused before any of the body is read or memory is reserved
  // for it.
  if (stated && *stated > kMaxPackageBytes) return fail("更新包超过 128 MB，请联系发行方检查文件。");
  std::string bytes;
  if (stated) bytes.reserve(static_cast<std::size_t>(*stated));
  auto reported = st.clock->steady_now();
  for (;;) {
    auto piece = transfer->next();
    if (!piece) {
      if (piece.error().kind == net::HttpErrorKind::cancelled) return fail(kDownloadStopped);
      // The server closed before the length it stated: the body is incomplete.
      if (piece.error().kind == net::HttpErrorKind::transport && stated && bytes.size() < *stated)
        return fail("更新包不完整，请重新下载。");
      return fail("更新下载中断，请重试。");
    }
    if (!*piece) break;
    // Checked before appending, since the server may state no length. Exactly kMaxPackageBytes
    // passes; one byte more stops the transfer.
    if (bytes.size() + (*piece)->size() > kMaxPackageBytes) return fail("更新包过大，已停止下载。");
    bytes.append(**piece);
    // At most one event per interval, however small the pieces. The last bytes may go unreported
    // here; the "verifying" event carries the full size.
    if (const auto now = st.clock->steady_now(); now - reported >= runtime.services.timeouts.progress) {
      emit_update_progress(app, runtime, silent, "downloading", bytes.size(), stated);
      reported = now;
    }
  }
  // An empty body never counts as a package, even when the stated length is 0.
  if (bytes.empty() || (stated && *stated != bytes.size())) return fail("更新包不完整，请重新下载。");
  return bytes;
}

}  // namespace

Status check_update_cancel(const runtime::CancelFlag& stop) {
  if (runtime::is_cancelled(stop)) return fail(kDownloadStopped);
  return ok();
}

Result<VerifiedPackage> download_update_package(platform::AppHandle& app, state::AppState& st, UpdateRuntime& runtime,
                                                const PendingUpdate& pending, const runtime::CancelFlag& stop,
                                                bool silent) {
  Q_TRY(check_update_cancel(stop));
  emit_update_progress(app, runtime, silent, "downloading", 0, std::nullopt);
  auto compatible = runtime.services.compatible();
  // Without the compatible client the download ends here; the other candidates are not tried.
  if (!compatible) return fail(compatible.error());
  std::vector<ConnectionCandidate> candidates{{kCompatibleLabel, *compatible}};
  for (auto& other : runtime.services.candidates()) candidates.push_back(std::move(other));

  std::vector<std::string> failures;
  std::optional<std::string> bytes;
  for (const auto& candidate : candidates) {
    Q_TRY(check_update_cancel(stop));
    emit_update_progress(app, runtime, silent, "downloading", 0, std::nullopt);
    auto attempt = download_once(app, st, runtime, candidate.client, pending, stop, silent);
    if (attempt) {
      bytes = std::move(*attempt);
      break;
    }
    // Asked before the failure is noted, so a stop during the attempt returns the plain stop text
    // and not a list of failed connections.
    Q_TRY(check_update_cancel(stop));
    failures.push_back(fmt::format("{}：{}", candidate.label, attempt.error()));
  }
  if (!bytes)
    return fail(fmt::format("更新包下载未完成，已尝试 {} 种连接方式。{}", failures.size(), fmt::join(failures, "；")));

  Q_TRY(check_update_cancel(stop));
  emit_update_progress(app, runtime, silent, "verifying", bytes->size(), bytes->size());
  // The bytes are moved into the worker, sparing a second copy of up to 128 MiB; pending is only
  // referenced and must outlive the work.
  auto verified = runtime::run_blocking<VerifiedPackage>(
      [&pending, bytes = std::move(*bytes)]() mutable { return verify_downloaded_package(pending, std::move(bytes)); },
      "更新校验任务中断");
  // A stop given during verification discards even a good package.
  Q_TRY(check_update_cancel(stop));
  return verified;
}

}  // namespace quendari::update
