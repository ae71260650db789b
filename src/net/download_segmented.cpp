/*
 * Fetches one large file as byte ranges in parallel. A HEAD request decides whether the server
 * qualifies; the body is then split into ranges, each written to its own file beside the
 * destination, and the pieces are joined, checked against the digest and renamed into place. The
 * segments share an Attempt, whose mutex guards the count of ended segments and the first failure.
 * Joining and deleting start only after every segment has ended. download_segmented turns the
 * outcome into true, false for a fallback, or an error after a cancel.
 */
#include "net/download_segmented.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "core/system_error.hpp"
#include "core/uuid.hpp"
#include "net/download_client.hpp"
#include "net/download_file.hpp"
#include "net/file_digest.hpp"
#include "net/slow_source.hpp"
#include "net/url_origin.hpp"
#include "platform/file_writeback.hpp"

namespace quendari::net {
namespace {

namespace fs = std::filesystem;

// Has no closing full stop, unlike the cancel text of download_file, so the two do not compare
// equal.
constexpr const char* kSegmentedCancelled = "已取消下载";

// Visible ASCII or tab, as header values must be to be read at all.
bool visible_ascii(std::string_view text) {
  // Read as unsigned, bytes above 127 stay large and fail the upper bound; as signed values they
  // would be negative.
  for (unsigned char c : text)
    if (c != '\t' && (c < 32 || c > 126)) return false;
  return true;
}

// The whole text must be digits: "12 " and "+12" give nothing, and so does a number too large for
// 64 bits.
std::optional<std::uint64_t> decimal(std::string_view text) {
  std::uint64_t value = 0;
  if (text.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// HEAD answer that allows the segmented way, nothing when it does not, or the
// cancel text.
Result<std::optional<SegmentProbe>> probe(const Client& client, std::string_view url,
                                          const runtime::CancelFlag& cancel, const SegmentLimits& limits) {
  if (runtime::is_cancelled(cancel)) return fail(kSegmentedCancelled);
  RequestOptions options;
  options.cancel = cancel;
  options.head_timeout = limits.probe_timeout;
  options.poll = limits.cancel_poll;
  auto answer = client.open(Request::head(std::string(url)), options);
  if (!answer) {
    if (answer.error().kind == HttpErrorKind::cancelled) return fail(kSegmentedCancelled);
    // A failed or late HEAD is no error, only a server that does not qualify; the empty answer
    // sends the caller back to one stream.
    return std::optional<SegmentProbe>();
  }
  return segment_probe_from(answer->head());
}

// A file being written that closes itself; removal is the attempt's clean-up.
class OutFile {
 public:
  OutFile() = default;
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  ~OutFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  Status create(const fs::path& path) {
    // An existing file is emptied, and the descriptor is not inherited by programs the launcher
    // starts.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) return fail(last_system_error());
    return ok();
  }

  Status write(std::string_view bytes) { return writeback_.write_all(fd_, bytes); }

  // Appends the whole of `path`, in the kernel where it can.
  Status append_file(const fs::path& path) {
    int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return fail(last_system_error());
    Status copied = ok();
    bool plain_copy = false;
    for (;;) {
      // Null offsets make the kernel advance the positions of both files, so each round continues
      // where the last one ended. Zero means the end of the source.
      ssize_t n = ::copy_file_range(in, nullptr, fd_, nullptr, std::size_t{1} << 30, 0);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        // The kernel or file system cannot copy this pair of files. The plain loop below picks up
        // at the current file positions, so bytes already copied are not repeated.
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
          plain_copy = true;
          break;
        }
        copied = fail(last_system_error());
        break;
      }
    }
    if (copied && plain_copy) {
      std::string buffer(1 << 20, '\0');
      for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
          if (errno == EINTR) continue;
          copied = fail(last_system_error());
          break;
        }
        copied = write(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        if (!copied) break;
      }
    }
    ::close(in);
    return copied;
  }

  Status sync_and_close() {
    if (::fsync(fd_) != 0) return fail(last_system_error());
    // The member is set to -1 before the result of close is known, so the destructor cannot close
    // the same number again, even when close reports an error. If fsync fails, the descriptor is
    // still held and the destructor closes it.
    if (::close(std::exchange(fd_, -1)) != 0) return fail(last_system_error());
    return ok();
  }

 private:
  int fd_ = -1;
  platform::EarlyWriteback writeback_;
};

// What the four segments of one attempt share.
struct Attempt {
  explicit Attempt(Client c) : client(std::move(c)) {}
  Client client;
  std::string url;
  runtime::CancelFlag cancel;
  SegmentLimits limits;
  std::uint64_t total = 0;
  std::optional<std::string> validator;
  std::vector<SegmentRange> ranges;
  std::vector<fs::path> files;

  std::mutex mutex;
  std::condition_variable changed;
  std::size_t ended = 0;
  std::optional<std::string> first_failure;  // the earliest in time wins

  // Called exactly once per segment, failed or not; a missed call would leave fetch_all_segments
  // waiting forever. Failure is recorded under the same lock as the count, so later failures
  // cannot replace the first.
  void end_segment(const Status& outcome) {
    std::lock_guard lock(mutex);
    if (!outcome && !first_failure) first_failure = outcome.error();
    ++ended;
    changed.notify_all();
  }
};

Status fetch_segment(Attempt& a, std::size_t index) {
  const SegmentRange range = a.ranges[index];
  // Each segment takes a permit of its own and keeps it in this local until it returns, so one
  // attempt can occupy four.
  auto permit = acquire_download_permit(a.cancel);
  if (!permit) return fail(runtime::is_cancelled(a.cancel) ? kSegmentedCancelled : permit.error());

  Request request = Request::get(a.url);
  request.header("Range", fmt::format("bytes={}-{}", range.start, range.end));
  // If the file on the server has changed since the probe, If-Range makes it answer 200 with the
  // whole body, which the status check below rejects. Without it, pieces of two versions could be
  // mixed.
  if (a.validator) request.header("If-Range", *a.validator);
  RequestOptions options;
  options.cancel = a.cancel;
  options.head_timeout = a.limits.head_timeout;
  options.poll = a.limits.cancel_poll;
  auto transfer = a.client.open(request, options);
  if (!transfer) {
    if (transfer.error().kind == HttpErrorKind::cancelled) return fail(kSegmentedCancelled);
    if (transfer.error().kind == HttpErrorKind::wait_elapsed) return fail("分段响应超时");
    return fail("分段下载连接失败");
  }

  const ResponseHead& head = transfer->head();
  // The answer must name precisely the requested range and the probed total, for example "bytes
  // 0-4194303/16777216" for the first quarter of 16 MiB.
  const std::string wanted = fmt::format("bytes {}-{}/{}", range.start, range.end, a.total);
  auto content_range = head.header("Content-Range");
  if (head.status != 206 || !content_range || !visible_ascii(*content_range) || *content_range != wanted)
    return fail("服务器未返回有效的分段响应");
  // Checks the address after redirects, since the first one says nothing about where the body
  // comes from.
  auto final_parts = parse_address(head.final_url);
  if (!final_parts || final_parts->scheme != "https") return fail("分段响应未使用 HTTPS");

  OutFile file;
  Q_TRY(file.create(a.files[index]));
  std::uint64_t received = 0;
  // A trickling segment would hold the whole download without ever stalling;
  // failing it lets the caller fall back to one stream.
  SlowSourceWatch speed(a.limits.slow_window, a.limits.slow_floor_per_second);
  for (;;) {
    auto piece = transfer->next(a.limits.stall_timeout);
    if (!piece) {
      if (piece.error().kind == HttpErrorKind::cancelled) return fail(kSegmentedCancelled);
      if (piece.error().kind == HttpErrorKind::wait_elapsed) return fail("分段下载失速");
      return fail("分段下载中断");
    }
    if (!*piece) break;
    received += (*piece)->size();
    // Tested before the write, so a segment file never grows beyond its range.
    if (received > range.length()) return fail("分段大小异常");
    if (!speed.received((*piece)->size())) return fail("分段下载持续低速");
    Q_TRY(file.write(**piece));
  }
  // A body that ends early without a transport error is caught here.
  if (received != range.length()) return fail("分段不完整");
  return file.sync_and_close();
}

// Runs the four segments at once and waits until every one has ended.
void fetch_all_segments(const std::shared_ptr<Attempt>& attempt) {
  // Segment 0 runs on the calling thread, the others as spawned tasks. The tasks hold the shared
  // pointer because the last one may still be leaving end_segment when the caller wakes up. One
  // failure does not stop the others; the wait lasts until all have ended.
  for (std::size_t i = 1; i < attempt->ranges.size(); ++i)
    runtime::spawn([attempt, i] { attempt->end_segment(fetch_segment(*attempt, i)); });
  attempt->end_segment(fetch_segment(*attempt, 0));
  std::unique_lock lock(attempt->mutex);
  attempt->changed.wait(lock, [&] { return attempt->ended == attempt->ranges.size(); });
}

Status join_and_verify(const Attempt& a, const fs::path& joined, const fs::path& dest,
                       const std::string& expected_sha1) {
  if (runtime::is_cancelled(a.cancel)) return fail(kSegmentedCancelled);
  {
    OutFile out;
    Q_TRY(out.create(joined));
    // Files are appended in index order, which is the order of their ranges; that alone puts the
    // bytes in the right places.
    for (const auto& file : a.files) Q_TRY(out.append_file(file));
    Q_TRY(out.sync_and_close());
  }
  // The inner block has closed the joined file by now, so the digest is read back from the
  // finished file, not from the pieces.
  auto digest = sha1_file_hex(joined);
  if (!digest) return fail(digest.error());
  if (*digest != expected_sha1) return fail("合并分段后的 SHA-1 校验失败");
  // Both names share a folder, so the rename replaces an older destination in one step. It comes
  // last, after the sync and the digest check.
  if (::rename(joined.c_str(), dest.c_str()) != 0) return fail(last_system_error());
  return ok();
}

}  // namespace

std::optional<SegmentProbe> segment_probe_from(const ResponseHead& head) {
  if (head.status < 200 || head.status > 299) return std::nullopt;
  auto length_text = head.header("Content-Length");
  if (!length_text || !visible_ascii(*length_text)) return std::nullopt;
  auto length = decimal(*length_text);
  if (!length || *length < SEGMENTED_MIN_BYTES || *length > SEGMENTED_MAX_BYTES) return std::nullopt;
  auto ranges = head.header("Accept-Ranges");
  if (!ranges || !visible_ascii(*ranges) || *ranges != "bytes") return std::nullopt;
  // Without either header the validator stays empty and the segments are requested without
  // If-Range.
  SegmentProbe result{*length, head.header("ETag")};
  if (!result.validator) result.validator = head.header("Last-Modified");
  return result;
}

// Rounding up leaves the last range shortest. For 16777217 bytes the size is 4194305: three full
// ranges cover 0 to 12582914, and the last runs from 12582915 to 16777216, 4194302 bytes.
std::vector<SegmentRange> segment_ranges(std::uint64_t total) {
  const std::uint64_t size = (total + SEGMENT_COUNT - 1) / SEGMENT_COUNT;
  std::vector<SegmentRange> ranges;
  for (std::uint64_t i = 0; i < SEGMENT_COUNT; ++i) {
    const std::uint64_t start = i * size;
    const std::uint64_t end = std::min(total, (i + 1) * size) - 1;
    ranges.push_back({start, end});
  }
  return ranges;
}

fs::path segment_file_path(const fs::path& dest, std::string_view uuid, std::size_t index) {
  fs::path path = dest;
  path.replace_extension(fs::path(fmt::format("segment-{}-{}", uuid, index)));
  return path;
}

SegmentedOutcome segmented_attempt(const Client& client, std::string_view url, const fs::path& dest,
                                   const runtime::CancelFlag& cancel, const std::string& expected_sha1,
                                   const SegmentLimits& limits) {
  auto probed = probe(client, url, cancel, limits);
  if (!probed) return {false, fail(probed.error())};
  // Not accepted but no failure either: the server just does not qualify, and no file has been
  // created yet.
  if (!*probed) return {false, ok()};

  auto attempt = std::make_shared<Attempt>(client);
  attempt->url = std::string(url);
  attempt->cancel = cancel;
  attempt->limits = limits;
  attempt->total = (*probed)->length;
  attempt->validator = std::move((*probed)->validator);
  // One id for the segment files and the joined file, so parallel attempts at the same destination
  // do not share temporary names.
  const std::string uuid = new_uuid_v4();
  attempt->ranges = segment_ranges(attempt->total);
  for (std::size_t i = 0; i < attempt->ranges.size(); ++i) attempt->files.push_back(segment_file_path(dest, uuid, i));
  const fs::path joined = download_temp_path(dest, uuid);

  fetch_all_segments(attempt);
  SegmentedOutcome outcome{true, ok()};
  // Read without the mutex, which is allowed because all segments have already reported their end.
  if (attempt->first_failure)
    outcome.result = fail(*attempt->first_failure);
  else
    outcome.result = join_and_verify(*attempt, joined, dest, expected_sha1);

  // Nothing of the attempt stays behind, whatever happened.
  for (const auto& file : attempt->files) ::unlink(file.c_str());
  ::unlink(joined.c_str());
  return outcome;
}

Result<bool> download_segmented(const Client& client, std::string_view url, const fs::path& dest,
                                const runtime::CancelFlag& cancel, const std::string& expected_sha1,
                                const SegmentLimits& limits) {
  auto outcome = segmented_attempt(client, url, dest, cancel, expected_sha1, limits);
  // Success with a refused probe gives false, success with an accepted one true. A cancel that
  // arrives after the rename therefore still answers true.
  if (outcome.result) return outcome.probe_accepted;
  // A refused probe carries a failure only when it was cancelled. Other failures of an accepted
  // attempt, a wrong digest included, fall through to false and lead to the single stream.
  if (!outcome.probe_accepted || runtime::is_cancelled(cancel)) return fail(outcome.result.error());
  return false;
}

}  // namespace quendari::net
