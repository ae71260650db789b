#include "import/candidate_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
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

namespace quendari::import {
namespace fs = std::filesystem;
namespace {

constexpr auto kProgressEvery = std::chrono::milliseconds(120);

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

  Result<fs::path> target(std::string_view relative) {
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
      known = made_.emplace(std::string(folder), std::move(made)).first;
    }
    return known->second / std::string(name);
  }

 private:
  fs::path staging_;
  std::unordered_map<std::string, fs::path> made_;
};

Status copy_items(platform::AppHandle& app, state::AppState& state, const Candidate& c,
                  const std::vector<CopyItem>& items, const fs::path& staging, const runtime::CancelFlag& cancel,
                  const std::string& job_id) {
  const std::string label = fmt::format(fmt::runtime(kCopyProgressLabel), c.name);
  StagingFolders folders(staging);
  auto last_report = state.clock->steady_now();
  for (std::size_t i = 0; i < items.size(); ++i) {
    Q_TRY(copy_cancel_check(cancel));
    auto target = folders.target(items[i].relative);
    if (!target) return fail(std::move(target.error()));
    Q_TRY(worlds::copy_file_checked(items[i].source, *target, cancel, worlds::CopyFlush::by_caller));
    const auto now = state.clock->steady_now();
    if (now - last_report > kProgressEvery || i + 1 == items.size()) {
      state::emit_job_progress(app, job_id, label, i + 1, items.size(), false, std::nullopt);
      last_report = now;
    }
  }
  return ok();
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
