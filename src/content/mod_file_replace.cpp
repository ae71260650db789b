#include "content/mod_file_replace.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include <fmt/format.h>

#include "content/file_copy.hpp"
#include "core/system_error.hpp"
#include "net/file_digest.hpp"
#include "state/file_safety.hpp"

namespace quendari::content {

namespace {

namespace fs = std::filesystem;

std::mutex hook_mutex;
std::function<int(ReplaceStep)> fault_hook;

int injected(ReplaceStep step) {
  std::function<int(ReplaceStep)> hook;
  {
    std::lock_guard lock(hook_mutex);
    hook = fault_hook;
  }
  return hook ? hook(step) : 0;
}

// The error number of a failed step, 0 on success. Renames never replace a
// file that appeared at the target after it was checked.
int rename_step(ReplaceStep step, const fs::path& from, const fs::path& to) {
  if (int fault = injected(step)) return fault;
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

int unlink_step(ReplaceStep step, const fs::path& path) {
  if (int fault = injected(step)) return fault;
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

bool exists_in_any_form(const fs::path& path) {
  struct stat own {};
  return ::lstat(path.c_str(), &own) == 0;
}

std::string shown(const fs::path& path) { return state::display_path(path); }

}  // namespace

void set_replace_fault_hook(std::function<int(ReplaceStep)> hook) {
  std::lock_guard lock(hook_mutex);
  fault_hook = std::move(hook);
}

Status replace_mod_file(const fs::path& game_dir, std::string_view old_name, std::string_view new_name,
                        const fs::path& downloaded, std::string_view old_sha1, std::string_view new_sha1,
                        std::string_view uuid) {
  auto old_path = state::guarded_path_check(game_dir, fmt::format("mods/{}", old_name));
  if (!old_path) return fail(std::move(old_path.error()));
  auto new_path = state::guarded_path_check(game_dir, fmt::format("mods/{}", new_name));
  if (!new_path) return fail(std::move(new_path.error()));
  Q_TRY(state::check_tree_deletable(*old_path));

  auto old_digest = net::sha1_file_hex(*old_path);
  if (!old_digest) return fail(std::move(old_digest.error()));
  if (*old_digest != old_sha1) return fail("模组文件已变化，更新已停止，未覆盖你的修改。");
  const bool in_place = *new_path == *old_path;
  if (!in_place && exists_in_any_form(*new_path)) return fail("更新目标已存在，请先检查实例中的重复模组。");

  auto staged = state::confine_relative_path(game_dir, fmt::format("mods/.quendari-new-{}", uuid));
  if (!staged) return fail(std::move(staged.error()));
  CopyFault copy_fault{injected(ReplaceStep::copy_staged), 0};
  auto copied = copy_file_to_new(downloaded, *staged, copy_fault);
  if (!copied) return fail(std::move(copied.error()));
  auto staged_digest = net::sha1_file_hex(*staged);
  if (!staged_digest) return fail(std::move(staged_digest.error()));
  if (*staged_digest != new_sha1) {
    ::unlink(staged->c_str());
    return fail("更新复制校验失败");
  }

  auto aside = state::confine_relative_path(game_dir, fmt::format("mods/.quendari-old-{}", uuid));
  if (!aside) return fail(std::move(aside.error()));
  if (int error = rename_step(ReplaceStep::set_old_aside, *old_path, *aside)) {
    ::unlink(staged->c_str());
    return fail(system_error_text(error));
  }
  if (int error = rename_step(ReplaceStep::move_new_in, *staged, *new_path)) {
    ::unlink(staged->c_str());
    if (int restore = rename_step(ReplaceStep::restore_after_move, *aside, *old_path)) {
      return fail(fmt::format("更新未完成，原模组暂存在 {}，自动恢复失败：{}；更新错误：{}", shown(*aside),
                              system_error_text(restore), system_error_text(error)));
    }
    return fail(fmt::format("更新未完成，已恢复原模组：{}", system_error_text(error)));
  }
  if (int error = unlink_step(ReplaceStep::delete_old, *aside)) {
    if (unlink_step(ReplaceStep::delete_new, *new_path) == 0 &&
        rename_step(ReplaceStep::restore_after_delete, *aside, *old_path) == 0) {
      return fail(fmt::format("旧模组正被占用，已恢复原模组。请退出游戏后重试：{}", system_error_text(error)));
    }
    return fail(fmt::format("更新替换后无法清理临时旧文件 {}，请关闭占用程序后移除：{}", shown(*aside),
                            system_error_text(error)));
  }
  return ok();
}

}  // namespace quendari::content
