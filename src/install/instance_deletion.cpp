/*
 * Permanently deletes a managed instance: its archive records, game folder, runtime folder, list
 * entry and failure records. delete_instance first runs every check that can refuse without
 * changing anything, then reserves the instance's worlds and removes files, and only afterwards
 * saves the shorter list. The operation lock is held throughout. If the work stops halfway, the
 * entry stays listed, so the same deletion can be repeated and skips folders that are already
 * gone.
 */
#include "install/instance_deletion.hpp"

#include <sys/stat.h>

#include <mutex>
#include <filesystem>
#include <string>
#include <vector>

#include "core/system_error.hpp"
#include "install/failure_records_hook.hpp"
#include "state/file_safety.hpp"
#include "state/record_writer.hpp"
#include "state/state_file.hpp"
#include "state/state_file_access.hpp"

namespace quendari::install {

namespace fs = std::filesystem;

namespace {

std::mutex removal_hook_mutex;
// The hook lives inside a function, so it is constructed on first use. Callers hold
// removal_hook_mutex while they touch it.
std::function<int(const fs::path&)>& removal_hook() {
  static std::function<int(const fs::path&)> hook;
  return hook;
}

// Lower-case hyphenated UUID text, the only form the launcher creates.
bool is_canonical_uuid(std::string_view id) {
  // 32 hex digits and 4 hyphens make 36 characters, with the hyphens at indexes 8, 13, 18 and 23.
  // The id becomes part of paths below, and this form leaves no room for a slash or "..".
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

bool exists_no_follow(const fs::path& path) {
  struct stat info {};
  // lstat looks at the entry itself, so a symlink whose target is gone still counts as existing.
  return ::lstat(path.c_str(), &info) == 0;
}

// Whether `inner` is `outer` or lies below it, component by component.
bool is_within(const fs::path& inner, const fs::path& outer) {
  // Comparing whole components keeps similar names apart: /a/b/c lies within /a/b, but /a/bc does
  // not, as a plain prefix test would claim.
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty() && std::next(o) == outer.end()) return true;  // trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

fs::path comparable_folder(const std::string& game_dir) {
  std::error_code ec;
  fs::path canonical = fs::canonical(fs::path(game_dir), ec);
  // A folder that cannot be resolved, for instance because it is gone, is compared by its stored
  // path.
  return ec ? fs::path(game_dir) : canonical;
}

Result<std::vector<std::string>> folder_names(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return fail(system_error_text(ec.value()));
  for (; it != fs::directory_iterator(); it.increment(ec)) names.push_back(it->path().filename().string());
  // A failed increment ends the loop as if the listing were complete, so the error is checked once
  // more here.
  if (ec) return fail(system_error_text(ec.value()));
  return names;
}

Status remove_folder(const fs::path& path) {
  std::function<int(const fs::path&)> hook;
  {
    std::lock_guard lock(removal_hook_mutex);
    // The hook is copied under the lock and called after it is released, so a hook may set another
    // one without a deadlock.
    hook = removal_hook();
  }
  if (hook) {
    // A hook result other than 0 is treated as a system error number and stops the removal; 0 lets
    // the real removal go on.
    if (const int fault = hook(path)) return fail(system_error_text(fault));
  }
  return state::remove_tree_no_follow(path);
}

// Step 12: every world of the instance stays reserved while its folder goes.
Result<std::vector<state::WorldLock>> lock_worlds(state::AppState& state, const std::string& id, const fs::path& target) {
  std::vector<state::WorldLock> locks;
  std::error_code ec;
  // A missing game folder means there is nothing to lock. This is what lets a repeated deletion
  // get past this step.
  if (!fs::is_directory(fs::symlink_status(target, ec))) return locks;
  auto saves = state::confine_relative_path(target, "saves");
  if (!saves) return fail(std::move(saves.error()));
  if (!fs::is_directory(fs::symlink_status(*saves, ec))) return locks;
  auto worlds = folder_names(*saves);
  if (!worlds) return fail(std::move(worlds.error()));
  for (const auto& name : *worlds) {
    const fs::path world = *saves / name;
    if (!fs::is_directory(fs::symlink_status(world, ec))) continue;
    // Only real folders with a regular level.dat count as worlds. The status calls do not follow
    // links, so a linked folder is passed over.
    if (!fs::is_regular_file(fs::symlink_status(world / "level.dat", ec))) continue;
    auto lock = state::lock_world(state, id, world);
    // Returning here destroys the vector, which gives back the locks taken so far.
    if (!lock) return fail(std::move(lock.error()));
    locks.push_back(std::move(*lock));
  }
  return locks;
}

// Step 13: the archive records go before the game folder.
Status remove_archive_records(state::AppState& state, const std::string& id) {
  auto archives = state::guarded_path_check(state.data_dir, "archives");
  if (!archives) return fail(std::move(archives.error()));
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(*archives, ec))) return ok();
  auto names = folder_names(*archives);
  if (!names) return fail(std::move(names.error()));
  for (const auto& name : *names) {
    // Record names are the id, a hyphen, the time and ".json". Ids have a fixed length, so the
    // prefix cannot match another instance's record.
    if (!name.starts_with(id + "-") || !name.ends_with(".json")) continue;
    const fs::path record = *archives / name;
    Q_TRY(state::check_tree_deletable(record));
    const auto kind = fs::symlink_status(record, ec).type();
    // A record is expected to be a plain file; a folder or link under that name stops the deletion
    // while the game folder is still whole.
    if (kind == fs::file_type::directory || kind == fs::file_type::symlink) {
      return fail("实例归档记录异常，已停止永久删除。");
    }
    if (::unlink(record.c_str()) != 0) return fail("无法移除旧实例记录，未删除游戏目录：" + last_system_error());
  }
  return ok();
}

}  // namespace

void set_instance_removal_hook(std::function<int(const fs::path& folder)> hook) {
  std::lock_guard lock(removal_hook_mutex);
  removal_hook() = std::move(hook);
}

Status delete_instance(state::AppState& state, std::string_view id_text, std::string_view confirmation_path) {
  const std::string id(id_text);
  auto operation = state.operation_lock.try_lock();
  if (!operation) return fail("任务正在执行，请稍后再永久删除实例。");
  {
    auto running = state.processes.lock();
    if (!running) return fail("进程锁定失败");
    if ((*running)->contains(id)) return fail("请先停止游戏，再永久删除实例。");
  }
  auto instance = state::instance_by_id(state, id);
  if (!instance) return fail(std::move(instance.error()));
  const std::string shown = state::display_path(fs::path(instance->game_dir));
  // The user confirmed a path as it was displayed, so the comparison uses the same display form. A
  // folder that changed since then needs a new confirmation.
  if (shown != confirmation_path) return fail("实例路径已变化，请重新确认要永久删除的目录。");
  if (!instance->managed) {
    return fail("此实例引用其他启动器的目录。请使用移出列表；如需永久删除，请先复制为独立托管实例。");
  }
  if (!is_canonical_uuid(id)) return fail("实例标识无效，无法安全地永久删除。");

  std::error_code ec;
  const fs::path data_dir = fs::canonical(state.data_dir, ec);
  if (ec) return fail(system_error_text(ec.value()));
  // The stored path may have been built from the data folder as configured or from its resolved
  // form, so either spelling is accepted. Anything else is outside the instance's own folder.
  if (shown != state::display_path(data_dir / "instances" / id) &&
      shown != state::display_path(state.data_dir / "instances" / id)) {
    return fail("实例路径不属于独立托管目录，已拒绝永久删除。");
  }
  auto target = state::guarded_path_check(data_dir, "instances/" + id);
  if (!target) return fail(std::move(target.error()));
  {
    auto config = state.config.lock();
    if (!config) return fail(state::kConfigLockFailed);
    for (const auto& other : (*config)->instances) {
      if (other.id == id) continue;
      const fs::path folder = comparable_folder(other.game_dir);
      // Overlap is tested in both directions: another instance may lie inside this folder, or this
      // folder inside the other's.
      if (is_within(folder, *target) || is_within(*target, folder)) {
        return fail("此实例目录与其他实例共享或重叠，已拒绝永久删除。");
      }
    }
  }
  auto runtime_dir = state::guarded_path_check(state.data_dir, "runtime/" + id);
  if (!runtime_dir) return fail(std::move(runtime_dir.error()));
  // Both folders are checked before either is touched, so a problem in the runtime folder is found
  // while the game folder is still complete.
  for (const fs::path* folder : {&*target, &*runtime_dir}) {
    if (exists_no_follow(*folder)) Q_TRY(state::check_tree_deletable(*folder));
  }

  {
    // The world locks live in this block, so they last through the removal of records and folders.
    auto worlds = lock_worlds(state, id, *target);
    if (!worlds) return fail(std::move(worlds.error()));
    Q_TRY(remove_archive_records(state, id));
    for (const fs::path* folder : {&*target, &*runtime_dir}) {
      if (!exists_no_follow(*folder)) continue;
      if (auto removed = remove_folder(*folder); !removed) {
        return fail("永久删除未完成，部分文件可能已移除；请关闭占用此目录的程序后重试：" + removed.error());
      }
    }
  }  // the world locks end here

  {
    auto config = state.config.lock();
    if (!config) return fail(state::kConfigLockFailed);
    // The change is made on a copy and moved into place only after the file is written. If writing
    // fails, the list in memory still shows the instance and the user can delete it again.
    state::Database copy = **config;
    std::erase_if(copy.instances, [&](const state::Instance& listed) { return listed.id == id; });
    auto target = state::state_file_write_target(state.data_dir / "state.json");
    auto written = target ? state::write_file_atomically(*target, state::state_file_text(copy)) : fail(target.error());
    if (!written) return fail("实例文件已永久删除，但列表尚未保存。请再次永久删除以清理残留记录：" + written.error());
    **config = std::move(copy);
  }
  // Failure records go last, once the instance is off the saved list; a failure here is still
  // reported to the caller.
  return remove_failure_records(id);
}

}  // namespace quendari::install
