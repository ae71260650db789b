#include "import/candidate_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/system_error.hpp"
#include "import/copy_list.hpp"
#include "import/file_system_flush.hpp"
#include "import/external_import.hpp"
#include "import/source_world_locks.hpp"
#include "install/version_resolve.hpp"
#include "platform/unique_fd.hpp"
#include "state/file_safety.hpp"
#include "state/jobs.hpp"
#include "state/no_replace_rename.hpp"
#include "worlds/checked_copy.hpp"
#include "worlds/parallel_for.hpp"

namespace quendari::import {
namespace fs = std::filesystem;
namespace {

constexpr auto kProgressEvery = std::chrono::milliseconds(120);
// A game folder is mostly small files, whose cost is the system calls around
// each one rather than its bytes: a few workers overlap those.
constexpr std::size_t kCopyWorkers = 4;

Status copy_cancel_check(const runtime::CancelFlag& cancel) {
  if (runtime::is_cancelled(cancel)) return fail(kImportCancelled);
  return ok();
}

// The move into place is durable once the folder that holds it is flushed.
Status flush_folder(const fs::path& folder) {
  platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid() || ::fsync(fd.get()) != 0) return fail(last_system_error());
  return ok();
}

// A name the walk or the fixed lists produced; checked like one component of
// a confined path.
bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

// The folder of each target is confined and made once; the file itself is new
// (created exclusively, never through a link), so only its name needs a look.
class StagingFolders {
 public:
  explicit StagingFolders(fs::path staging) : staging_(std::move(staging)) {}

  // The index of the target's folder in folders().
  Result<std::size_t> folder_of(std::string_view relative) {
    const auto slash = relative.rfind('/');
    const std::string_view folder = slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
    const std::string_view name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
    if (!plain_name(name)) return fail("路径不能跳出工作目录。");
    auto known = made_.find(std::string(folder));
    if (known == made_.end()) {
      fs::path made = staging_;
      if (!folder.empty()) {
        auto confined = state::confine_relative_path(staging_, folder);
        if (!confined) return fail(std::move(confined.error()));
        std::error_code ec;
        fs::create_directories(*confined, ec);
        if (ec) return fail(system_error_text(ec.value()));
        made = std::move(*confined);
      }
      folders_.push_back(std::move(made));
      known = made_.emplace(std::string(folder), folders_.size() - 1).first;
    }
    return known->second;
  }

  const std::vector<fs::path>& folders() const { return folders_; }

 private:
  fs::path staging_;
  std::unordered_map<std::string, std::size_t> made_;
  std::vector<fs::path> folders_;
};

// The part of a path after its last "/".
const char* last_name(const std::string& path) {
  const auto slash = path.rfind('/');
  return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

// The folder a worker is copying from or into, kept open while its files
// follow one another.
class OpenFolder {
 public:
  Status open(std::string_view folder) {
    if (fd_.valid() && folder == name_) return ok();
    name_.assign(folder);
    fd_ = platform::UniqueFd(::open(name_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd_.valid()) return fail(last_system_error());
    return ok();
  }
  int fd() const { return fd_.get(); }

 private:
  std::string name_;
  platform::UniqueFd fd_;
};

// Reports the copy's progress from any worker: at most one report per 120 ms
// and always the last file, never a count below one already reported.
class CopyProgress {
 public:
  CopyProgress(platform::AppHandle& app, state::AppState& state, const std::string& job_id, std::string label,
               std::size_t total)
      : app_(app), state_(state), job_id_(job_id), label_(std::move(label)), total_(total),
        last_report_(state.clock->steady_now()) {}

  void file_done() {
    const std::size_t done = done_.fetch_add(1) + 1;
    const bool last = done == total_;
    std::unique_lock lock(mutex_, std::defer_lock);
    // A worker that finds another one reporting goes on copying.
    if (last) {
      lock.lock();
    } else if (!lock.try_lock()) {
      return;
    }
    const auto now = state_.clock->steady_now();
    if (done <= reported_ || (!last && now - last_report_ <= kProgressEvery)) return;
    state::emit_job_progress(app_, job_id_, label_, done, total_, false, std::nullopt);
    reported_ = done;
    last_report_ = now;
  }

 private:
  platform::AppHandle& app_;
  state::AppState& state_;
  const std::string& job_id_;
  const std::string label_;
  const std::size_t total_;
  std::atomic<std::size_t> done_{0};
  std::mutex mutex_;
  std::size_t reported_ = 0;
  std::chrono::steady_clock::time_point last_report_;
};

// The first failure in item order wins, so the answer does not depend on
// which worker got there first.
class FirstFailure {
 public:
  bool stopped() const { return stopped_.load(std::memory_order_relaxed); }
  void record(std::size_t index, std::string message) {
    std::lock_guard lock(mutex_);
    if (!message_ || index < index_) {
      index_ = index;
      message_ = std::move(message);
    }
    stopped_ = true;
  }
  Status status() {
    if (message_) return fail(std::move(*message_));
    return ok();
  }

 private:
  std::atomic<bool> stopped_{false};
  std::mutex mutex_;
  std::size_t index_ = 0;
  std::optional<std::string> message_;
};

// Each worker takes a run of neighbouring files, mostly in folders of their
// own, so the workers seldom wait on one another's folder. A run also ends
// after a few large files, so the region files of a save are shared out too.
constexpr std::uint64_t kRunBytes = 32ull * 1024 * 1024;

// The first item of each run, then the end.
std::vector<std::size_t> copy_runs(const std::vector<CopyItem>& items) {
  const std::size_t most = std::max<std::size_t>(16, items.size() / (kCopyWorkers * 8));
  std::vector<std::size_t> starts{0};
  std::size_t count = 0;
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (count == most || bytes >= kRunBytes) {
      starts.push_back(i);
      count = 0;
      bytes = 0;
    }
    ++count;
    bytes += items[i].size.value_or(0);
  }
  starts.push_back(items.size());
  return starts;
}

Status copy_items(platform::AppHandle& app, state::AppState& state, const Candidate& c,
                  const std::vector<CopyItem>& items, const fs::path& staging, const runtime::CancelFlag& cancel,
                  const std::string& job_id) {
  // Every folder exists before the workers create files in it.
  StagingFolders folders(staging);
  std::vector<std::size_t> target_folder;
  target_folder.reserve(items.size());
  for (const auto& item : items) {
    auto folder = folders.folder_of(item.relative);
    if (!folder) return fail(std::move(folder.error()));
    target_folder.push_back(*folder);
  }
  CopyProgress progress(app, state, job_id, fmt::format(fmt::runtime(kCopyProgressLabel), c.name), items.size());
  FirstFailure failure;
  const std::vector<std::size_t> runs = copy_runs(items);
  auto copy_one = [&](std::size_t i, OpenFolder& from, OpenFolder& into) -> Status {
    Q_TRY(copy_cancel_check(cancel));
    const std::string& source = items[i].source.native();
    const char* source_name = last_name(source);
    Q_TRY(from.open(source_name == source.c_str() ? std::string_view(".")
                                                   : std::string_view(source.c_str(), source_name - source.c_str())));
    Q_TRY(into.open(folders.folders()[target_folder[i]].native()));
    return worlds::copy_file_checked_at(from.fd(), source_name, into.fd(), last_name(items[i].relative), cancel,
                                        worlds::CopyFlush::by_caller);
  };
  worlds::for_each_in_parallel(
      runs.size() - 1,
      [&](std::size_t r) {
        OpenFolder from;
        OpenFolder into;
        for (std::size_t i = runs[r]; i < runs[r + 1]; ++i) {
          if (failure.stopped()) return;
          if (auto copied = copy_one(i, from, into); !copied) return failure.record(i, std::move(copied.error()));
          progress.file_done();
        }
      },
      kCopyWorkers);
  return failure.status();
}

}  // namespace

Status refuse_running_source(state::AppState& state, const Candidate& c) {
  std::unordered_set<std::string> running;
  {
    auto processes = state.processes.lock();
    if (!processes) return fail("读取运行状态失败");
    for (const auto& [id, game] : **processes) running.insert(id);
  }
  auto config = state.config.lock();
  if (!config) return fail("读取实例失败");
  for (const auto& instance : (*config)->instances) {
    if (!running.contains(instance.id)) continue;
    if (state::same_path(instance.game_dir, c.game_dir) || state::same_path(instance.game_dir, c.root)) {
      return fail("请先退出正在使用来源目录的游戏，再导入。");
    }
  }
  return ok();
}

Status copy_candidate(platform::AppHandle& app, state::AppState& state, const Candidate& c,
                      const runtime::CancelFlag& cancel, const std::string& job_id, const fs::path& instance_dir) {
  // Held until the files are copied: no game may open a source world meanwhile.
  auto worlds = hold_source_worlds(fs::path(c.game_dir));
  if (!worlds) return fail(std::move(worlds.error()));

  auto items = copy_source_version(c, cancel);
  if (!items) return fail(std::move(items.error()));
  auto total = total_source_size(*items);
  if (!total) return fail(std::move(total.error()));
  if (*total > kCopyMaxTotalBytes) return fail("单个实例复制最多支持 64 GB，请缩小来源后重试。");

  const fs::path instances = instance_dir.parent_path();
  std::error_code ec;
  fs::create_directories(instances, ec);
  if (ec) return fail(system_error_text(ec.value()));
  const fs::path staging = instances / (kStagingPrefix + instance_dir.filename().string());
  if (::mkdir(staging.c_str(), 0777) != 0) return fail(last_system_error());
  // Removes the staging folder on any failure; after the move the name is
  // free and the guard finds nothing left to remove.
  state::TempDirGuard staging_guard(staging);

  Q_TRY(copy_items(app, state, c, *items, staging, cancel, job_id));
  auto copied = install::resolve_version_json(staging, c.version);
  if (!copied) return fail(std::move(copied.error()));
  Q_TRY(flush_file_system(staging));
  if (const int error = state::rename_no_replace(staging, instance_dir); error != 0) {
    return fail(system_error_text(error));
  }
  worlds->clear();
  return flush_folder(instances);
}

}  // namespace quendari::import
