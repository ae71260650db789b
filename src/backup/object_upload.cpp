/*
 * Turns packed records into uploads and sends each archive to the service in chunks, several at a
 * time. plan_uploads drops repeated objects; upload_objects then starts workers that take the next
 * index from a shared counter and run upload_one, which reads a chunk, hands it to send_chunk and
 * goes on from the offset the service reports. The workers share one SharedRun, where the first
 * failure is kept and the stop flag raised, and a watcher carries the job's cancel into that flag.
 * They all borrow locals of upload_objects, so it waits for both latches before it returns.
 */
#include "backup/object_upload.hpp"

#include <fcntl.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "backup/object_payload.hpp"
#include "core/system_error.hpp"
#include "formats/file_reading.hpp"

namespace quendari::backup {
namespace {

// What the uploads share: the first failure, and the flag their requests
// watch. It is set by the first failure and by the job's own cancel flag, so
// no upload goes on once the job has answered.
struct SharedRun {
  const BackupSession& session;
  const nlohmann::json& offsets;
  const runtime::CancelFlag& cancel;
  // Separate from `cancel`, so a failed upload can end the others without raising the flag that
  // belongs to the job.
  runtime::CancelFlag stop = runtime::make_cancel_flag();
  std::atomic<std::uint64_t> uploaded{0};
  const std::function<void(std::uint64_t)>& progress;
  std::mutex mutex;
  std::optional<std::string> failure;

  // The text is stored before the flag goes up, so uploads that the flag cuts short arrive here
  // later and find `failure` taken: the job answers with the real cause, not with their cancelled
  // text.
  void fail_with(std::string text) {
    std::lock_guard lock(mutex);
    if (!failure) failure = std::move(text);
    stop->store(true);
  }
  // A request cut short: the user's cancel, or another upload's failure.
  std::string stopped_text() const { return kUploadCancelled; }
};

// A non-negative JSON integer (1.0 and "5" are not).
std::optional<std::uint64_t> byte_offset(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
  return std::nullopt;
}

// A resume offset: anything but a non-negative integer counts as 0.
std::uint64_t resume_offset(const nlohmann::json& offsets, const std::string& object) {
  if (!offsets.is_object()) return 0;
  auto it = offsets.find(object);
  if (it == offsets.end()) return 0;
  return byte_offset(*it).value_or(0);
}

bool no_response(const net::HttpError& error) {
  return error.kind == net::HttpErrorKind::connect || error.kind == net::HttpErrorKind::timeout ||
         error.kind == net::HttpErrorKind::transport;
}

// One chunk, with up to three attempts when nothing answers; the offset the
// service then holds. `bytes` is lent to the request and handed back, so an
// upload keeps one chunk buffer.
Result<std::uint64_t> send_chunk(SharedRun& run, const std::string& object, std::uint64_t offset, std::string& bytes) {
  const auto& session = run.session;
  auto request = backup_request(session, "POST",
                                backup_action_url(session, "chunk", {{"object", object}, {"offset", std::to_string(offset)}}));
  request.header("Content-Type", "application/octet-stream");
  request.body = std::move(bytes);
  // Runs on each return path below. It is declared after `request`, so it is destroyed first,
  // while the body it moves back still exists.
  struct GiveBack {
    net::Request& request;
    std::string& bytes;
    ~GiveBack() { bytes = std::move(*request.body); }
  } give_back{request, bytes};
  net::RequestOptions options;
  options.cancel = run.stop;
  options.poll = session.timeouts.cancel_poll;
  for (int attempt = 1;; ++attempt) {
    auto transfer = session.client.open(request, options);
    if (transfer) {
      auto answer = read_backup_reply(*transfer);
      if (!answer) return fail(std::move(answer.error()));
      if (!answer->is_object()) return fail(kChunkOffsetInvalid);
      auto held = answer->find("offset");
      if (held == answer->end() || !byte_offset(*held)) return fail(kChunkOffsetInvalid);
      return *byte_offset(*held);
    }
    if (transfer.error().kind == net::HttpErrorKind::cancelled) return fail(run.stopped_text());
    if (!no_response(transfer.error())) return fail(kBackupSendFailed);
    // Tested before the pause, so three attempts have two pauses between them and the last failure
    // is answered without waiting.
    if (attempt == kChunkAttempts) return fail(kUploadInterrupted);
    if (!runtime::sleep_unless_cancelled(session.timeouts.backup_retry_pause, run.stop, session.timeouts.cancel_poll)) {
      return fail(run.stopped_text());
    }
  }
}

Status upload_one(SharedRun& run, const std::filesystem::path& cache_dir, const FileRecord& record) {
  const std::uint64_t size = record.encrypted_size;
  std::uint64_t offset = resume_offset(run.offsets, record.object);
  // Equal to the size is allowed: the loop is then skipped and nothing is sent, though the archive
  // must still open.
  if (offset > size) return fail(kResumeOffsetInvalid);
  run.uploaded += offset;

  formats::UniqueFd fd(::open(cache_archive_path(cache_dir, record.sha256).c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return fail(last_system_error());
  std::string bytes;
  while (offset < size) {
    if (runtime::is_cancelled(run.stop)) return fail(run.stopped_text());
    // The last chunk is what remains: an archive of 2,500,000 bytes goes out as 1,048,576,
    // 1,048,576 and 402,848 when each chunk is held in full.
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, size - offset));
    bytes.resize(length);
    auto got = formats::read_at(fd.get(), bytes.data(), length, offset);
    if (!got) return fail(std::move(got.error()));
    if (*got != length) return fail(kShortArchive);
    auto held = send_chunk(run, record.object, offset, bytes);
    if (!held) return fail(std::move(held.error()));
    // The offset must grow on each round, or this loop could run forever, and must not pass the
    // end, or the count would exceed the total. It need not be offset + length: if 500,000 bytes
    // of a first chunk are held, the next read starts at 500,000.
    if (*held <= offset || *held > size) return fail(kChunkProgressInvalid);
    // The sum comes from one atomic step, so no two workers report the same value, but they call
    // `progress` in parallel and a smaller value can arrive after a larger one.
    const std::uint64_t now = run.uploaded += *held - offset;
    run.progress(now);
    offset = *held;
  }
  return ok();
}

}  // namespace

UploadPlan plan_uploads(const std::filesystem::path& cache_dir, const std::vector<FileRecord>& records) {
  UploadPlan plan{cache_dir, {}, 0};
  std::unordered_set<std::string> seen;
  for (const auto& record : records) {
    // One object must not be sent by two workers at once. Records A, B, A of 10, 20 and 10 bytes
    // give two uploads and a total of 30.
    if (!seen.insert(record.object).second) continue;
    plan.uploads.push_back(record);
    plan.total += record.encrypted_size;
  }
  return plan;
}

Status upload_objects(const BackupSession& session, const UploadPlan& plan, const nlohmann::json& prepare_answer,
                      const runtime::CancelFlag& cancel, const std::function<void(std::uint64_t)>& progress) {
  static const nlohmann::json kNoOffsets = nlohmann::json::object();
  const nlohmann::json* offsets = &kNoOffsets;
  if (prepare_answer.is_object()) {
    auto it = prepare_answer.find("offsets");
    if (it != prepare_answer.end() && it->is_object()) offsets = &*it;
  }
  SharedRun run{session, *offsets, cancel, runtime::make_cancel_flag(), {}, progress, {}, {}};
  if (plan.uploads.empty()) return ok();

  const std::size_t workers = std::min(kParallelUploads, plan.uploads.size());
  std::latch uploads_finished(static_cast<std::ptrdiff_t>(workers));
  std::atomic<std::size_t> next{0};
  for (std::size_t w = 0; w < workers; ++w) {
    runtime::spawn([&] {
      for (;;) {
        const std::size_t index = next++;
        if (index >= plan.uploads.size() || runtime::is_cancelled(run.stop)) break;
        if (auto sent = upload_one(run, plan.cache_dir, plan.uploads[index]); !sent) {
          run.fail_with(std::move(sent.error()));
          break;
        }
      }
      uploads_finished.count_down();
    });
  }
  // The job's cancel flag reaches the running requests through the shared
  // stop flag, well within one poll of the client.
  std::atomic<bool> uploads_done{false};
  std::latch watcher_finished(1);
  runtime::spawn([&] {
    const auto pause = std::min<std::chrono::milliseconds>(session.timeouts.cancel_poll, std::chrono::milliseconds(20));
    while (!uploads_done.load()) {
      if (runtime::is_cancelled(cancel)) {
        run.fail_with(kUploadCancelled);
        break;
      }
      std::this_thread::sleep_for(pause);
    }
    watcher_finished.count_down();
  });
  uploads_finished.wait();
  // The watcher also uses this frame, so it is told to end and waited for; after that nobody else
  // writes `failure` and it is read without the lock.
  uploads_done = true;
  watcher_finished.wait();
  if (run.failure) return fail(std::move(*run.failure));
  return ok();
}

}  // namespace quendari::backup
