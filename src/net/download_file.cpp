#include "net/download_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "core/system_error.hpp"
#include "core/uuid.hpp"
#include "net/download_client.hpp"
#include "net/background_sha1.hpp"
#include "net/download_segmented.hpp"
#include "net/download_source.hpp"
#include "net/file_digest.hpp"
#include "net/http_status.hpp"
#include "net/slow_source.hpp"
#include "net/url_origin.hpp"
#include "platform/file_writeback.hpp"

namespace quendari::net {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCancelled = "已取消下载。";

// The temporary file of one attempt: removed unless it was moved into place.
class TempFile {
 public:
  explicit TempFile(fs::path path) : path_(std::move(path)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(path_.c_str());
  }

  Status create() {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0) return fail(last_system_error());
    return ok();
  }

  Status write(std::string_view bytes) { return writeback_.write_all(fd_, bytes); }

  Status sync_and_close() {
    if (::fsync(fd_) != 0) return fail(last_system_error());
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return fail(last_system_error());
    return ok();
  }

  // rename(2) replaces an existing file atomically, so the destination is never missing.
  // The folder is not synced after it: an installation writes thousands of
  // files, and syncing each folder doubled the disk's commits. The content was
  // synced before the rename, so a crash can at worst lose the new name, and
  // the file is then simply fetched again.
  Status move_to(const fs::path& dest) {
    if (::rename(path_.c_str(), dest.c_str()) != 0) return fail(last_system_error());
    committed_ = true;
    return ok();
  }

 private:
  fs::path path_;
  int fd_ = -1;
  bool committed_ = false;
  platform::EarlyWriteback writeback_;  // keeps the final sync short for large files
};

std::string file_name_text(const fs::path& dest) { return dest.filename().string(); }

bool starts_with_mirror_root(std::string_view url) {
  for (auto root : MIRROR_ROOTS)
    if (url.starts_with(root)) return true;
  return false;
}

Status stream_to_disk(Transfer& transfer, TempFile& temp, const runtime::CancelFlag& cancel,
                      const std::optional<std::string>& expected_sha1, const DownloadLimits& limits) {
  Q_TRY(temp.create());
  BackgroundSha1 sha1;  // large bodies are hashed beside the transfer
  std::uint64_t total = 0;
  SlowSourceWatch speed(limits.slow_window, limits.slow_floor_per_second);
  for (;;) {
    auto piece = transfer.next(limits.stall_timeout);
    if (!piece) {
      if (piece.error().kind == HttpErrorKind::cancelled || runtime::is_cancelled(cancel)) return fail(kCancelled);
      if (piece.error().kind == HttpErrorKind::wait_elapsed) return fail("下载源长时间没有数据，本次连接已停止。");
      return fail("下载中断，本次文件未完成。");
    }
    if (runtime::is_cancelled(cancel)) return fail(kCancelled);
    if (!*piece) break;
    const std::string_view bytes = **piece;
    total += bytes.size();
    if (total > limits.max_bytes) return fail("下载文件过大。");
    if (!speed.received(bytes.size())) return fail("下载源持续低速，本次连接已停止。");
    sha1.update(bytes);
    Q_TRY(temp.write(bytes));
  }
  Q_TRY(temp.sync_and_close());
  if (expected_sha1 && sha1.hex() != *expected_sha1) return fail("文件 SHA-1 校验失败，请重试。");
  return ok();
}

}  // namespace

DownloadLimits DownloadLimits::from(const Timeouts& timeouts) {
  DownloadLimits limits;
  limits.head_timeout = timeouts.download_head;
  limits.stall_timeout = timeouts.download_stall;
  limits.slow_window = timeouts.download_slow_window;
  limits.cancel_poll = timeouts.cancel_poll;
  return limits;
}

fs::path download_temp_path(const fs::path& dest, std::string_view uuid) {
  fs::path temp = dest;
  temp.replace_extension(fs::path("part-" + std::string(uuid)));
  return temp;
}

bool wants_segmented_download(const fs::path& dest, const std::optional<std::string>& expected_sha1) {
  return expected_sha1 && dest.extension() == ".jar" && dest.parent_path().parent_path().filename() == "versions";
}

Status download_file(const Client& client, std::string_view url, const fs::path& dest,
                     const runtime::CancelFlag& cancel, const std::optional<std::string>& expected_sha1,
                     const DownloadLimits& limits) {
  Q_TRY(check_download_source(url));
  if (runtime::is_cancelled(cancel)) return fail(kCancelled);

  std::error_code ec;
  if (fs::is_regular_file(dest, ec)) {
    if (!expected_sha1) return ok();
    auto present = sha1_file_hex(dest);
    if (!present) return fail(present.error());
    if (*present == *expected_sha1) return ok();
    // A wrong copy stays in place until a verified one replaces it.
  }

  const fs::path parent = dest.parent_path();
  if (parent.empty()) return fail("下载路径错误");
  fs::create_directories(parent, ec);
  if (ec) return fail(system_error_text(ec.value()));

  if (wants_segmented_download(dest, expected_sha1)) {
    auto done = download_segmented(client, url, dest, cancel, *expected_sha1);
    if (!done) return fail(done.error());
    if (*done) return ok();
  }

  auto permit = acquire_download_permit(cancel);
  if (!permit) return fail(permit.error());

  TempFile temp(download_temp_path(dest, new_uuid_v4()));
  RequestOptions options;
  options.cancel = cancel;
  options.head_timeout = limits.head_timeout;
  options.poll = limits.cancel_poll;
  auto transfer = client.open(Request::get(std::string(url)), options);
  if (!transfer) {
    if (transfer.error().kind == HttpErrorKind::cancelled) return fail(kCancelled);
    if (transfer.error().kind == HttpErrorKind::wait_elapsed) return fail("下载源响应过慢，本次连接已停止。");
    return fail("下载连接失败。");
  }

  const ResponseHead& head = transfer->head();
  // Only a 2xx answer with content carries the file: a redirect that was not
  // followed, a "no content" answer or a partial one never asked for must not
  // be saved in its place.
  if (head.status < 200 || head.status > 299 || head.status == 204 || head.status == 205 || head.status == 206)
    return fail(http_status_message("下载 " + file_name_text(dest), static_cast<std::uint16_t>(head.status)));

  if (expected_sha1 && starts_with_mirror_root(url)) {
    auto final_parts = parse_address(head.final_url);
    if (!final_parts || final_parts->scheme != "https") return fail("镜像重定向未使用 HTTPS");
  } else {
    Q_TRY(check_download_source(head.final_url));
  }

  if (head.content_length && *head.content_length > limits.max_bytes) return fail("单个文件超过 1 GB 限制。");

  Q_TRY(stream_to_disk(*transfer, temp, cancel, expected_sha1, limits));
  return temp.move_to(dest);
}

}  // namespace quendari::net
