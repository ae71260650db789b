#include "update/package_download.hpp"

#include <fmt/format.h>

#include "net/http_status.hpp"
#include "platform/runtime/blocking_work.hpp"
#include "platform/updater/minisign.hpp"
#include "update/update_cache.hpp"
#include "update/update_events.hpp"

namespace quendari::update {
namespace {

using platform::updater::InstallerResult;

// One candidate's attempt: the bytes, or the attempt's text.
Result<std::string> download_once(platform::AppHandle& app, state::AppState& st, UpdateRuntime& runtime,
                                  const net::Client& client, const PendingUpdate& pending,
                                  const runtime::CancelFlag& stop, bool silent) {
  net::RequestOptions options;
  options.cancel = stop;
  options.timeout = runtime.services.timeouts.package;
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
    if (bytes.size() + (*piece)->size() > kMaxPackageBytes) return fail("更新包过大，已停止下载。");
    bytes.append(**piece);
    if (const auto now = st.clock->steady_now(); now - reported >= runtime.services.timeouts.progress) {
      emit_update_progress(app, runtime, silent, "downloading", bytes.size(), stated);
      reported = now;
    }
  }
  if (bytes.empty() || (stated && *stated != bytes.size())) return fail("更新包不完整，请重新下载。");
  return bytes;
}

Result<VerifiedPackage> verified_or_text(InstallerResult<> checked, const PendingUpdate& pending, std::string bytes) {
  if (!checked) return fail(update_error_message(checked.error()));
  return VerifiedPackage{pending, std::move(bytes)};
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
    Q_TRY(check_update_cancel(stop));
    failures.push_back(fmt::format("{}：{}", candidate.label, attempt.error()));
  }
  if (!bytes)
    return fail(fmt::format("更新包下载未完成，已尝试 {} 种连接方式。{}", failures.size(), fmt::join(failures, "；")));

  Q_TRY(check_update_cancel(stop));
  emit_update_progress(app, runtime, silent, "verifying", bytes->size(), bytes->size());
  auto verified = runtime::run_blocking<VerifiedPackage>(
      [&pending, bytes = std::move(*bytes)]() mutable { return verify_downloaded_package(pending, std::move(bytes)); },
      "更新校验任务中断");
  Q_TRY(check_update_cancel(stop));
  return verified;
}

Result<VerifiedPackage> verify_downloaded_package(const PendingUpdate& pending, std::string bytes) {
  auto checked = platform::updater::verify_package(pending.public_key, pending.signature, pending.version, bytes);
  return verified_or_text(std::move(checked), pending, std::move(bytes));
}

Status verify_cached_package(const PendingUpdate& pending, const std::filesystem::path& package_path) {
  std::string read_failure;
  auto checked = platform::updater::verify_package_stream(
      pending.public_key, pending.signature, pending.version, [&](const auto& take) {
        auto streamed = stream_update_cache_file(package_path, kMaxPackageBytes, take);
        if (!streamed) read_failure = streamed.error();
        else if (!*streamed) read_failure = "更新包缓存缺失，请重新检查更新。";
        return streamed && *streamed;
      });
  if (!read_failure.empty()) return fail(read_failure);
  if (!checked) return fail(update_error_message(checked.error()));
  return ok();
}

Result<VerifiedPackage> verify_package_before_install(const PendingUpdate& pending,
                                                      const std::filesystem::path& package_path) {
  auto bytes = read_update_cache_file(package_path, kMaxPackageBytes);
  if (!bytes) return fail(bytes.error());
  if (!*bytes) return fail("更新包缓存缺失，请重新检查更新。");
  return verify_downloaded_package(pending, std::move(**bytes));
}

InstallerResult<> verify_and_install_package(const UpdateRuntime& runtime, const VerifiedPackage& package) {
  const auto& p = package.pending;
  auto checked = platform::updater::verify_package(p.public_key, p.signature, p.version, package.bytes);
  if (!checked) return checked;
  return runtime.services.install(package.bytes);
}

}  // namespace quendari::update
