/*
 * Replaces a jar in `mods` by a downloaded one through steps that can be undone, and settles
 * replacements that were cut off. The old jar must match its expected hash; then a record of both
 * names is written, the new jar is copied in under a staged name, verified and moved into place,
 * and the old jar is deleted. Record and staged file share a uuid, by which recovery pairs them.
 * Recovery takes a record as a sign of interruption, so it must not run while a replacement is
 * under way in that folder.
 */
#include "content/mod_file_replace.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "content/bounded_file.hpp"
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
  // Copied under the lock and called outside it, so a hook may itself set another hook without a
  // deadlock.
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
  // An injected fault returns before the system call, so the files stay as they were.
  if (int fault = injected(step)) return fault;
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

// Swaps the two names in one step, so neither is missing at any moment; both files must exist.
int exchange_step(ReplaceStep step, const fs::path& a, const fs::path& b) {
  if (int fault = injected(step)) return fault;
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

int unlink_step(ReplaceStep step, const fs::path& path) {
  if (int fault = injected(step)) return fault;
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

bool exists_in_any_form(const fs::path& path) {
  // `lstat` also finds a link whose target is gone, which would still occupy the name.
  struct stat own {};
  return ::lstat(path.c_str(), &own) == 0;
}

constexpr std::string_view kRecordPrefix = ".quendari-update-";

// The names of one replacement, written before anything in `mods` changes.
struct ReplaceRecord {
  std::string old_name;
  std::string new_name;
};

// Must give the same name as the staged path in replace_mod_file, or recovery would not find the
// file.
fs::path staged_path(const fs::path& mods, std::string_view uuid) {
  return mods / fmt::format(".quendari-new-{}", uuid);
}

fs::path record_path(const fs::path& mods, std::string_view uuid) {
  return mods / fmt::format("{}{}", kRecordPrefix, uuid);
}

// Recovery joins these names to `mods` and deletes there, so a slash or ".." could reach another
// folder.
bool plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::optional<ReplaceRecord> read_record(const fs::path& path) {
  auto text = read_file_below(path, 64 * 1024);
  if (!text) return std::nullopt;
  // Parsing without exceptions gives a discarded value for bad JSON, which the object test turns
  // into no record.
  auto value = nlohmann::json::parse(*text, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  auto old_it = value.find("old");
  auto new_it = value.find("new");
  if (old_it == value.end() || new_it == value.end() || !old_it->is_string() || !new_it->is_string()) {
    return std::nullopt;
  }
  ReplaceRecord record{old_it->get<std::string>(), new_it->get<std::string>()};
  if (!plain_name(record.old_name) || !plain_name(record.new_name)) return std::nullopt;
  return record;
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
  // With the same name the two jars are swapped; with a different one the target has to be free.
  const bool in_place = *new_path == *old_path;
  if (!in_place && exists_in_any_form(*new_path)) return fail("更新目标已存在，请先检查实例中的重复模组。");

  auto staged = state::confine_relative_path(game_dir, fmt::format("mods/.quendari-new-{}", uuid));
  if (!staged) return fail(std::move(staged.error()));
  const fs::path record = record_path(staged->parent_path(), uuid);
  const nlohmann::json names{{"old", old_path->filename().string()}, {"new", new_path->filename().string()}};
  Q_TRY(state::write_file_atomically(record, names.dump()));
  // Whatever the outcome, the record goes last, once `mods` is settled.
  struct DropRecord {
    const fs::path& path;
    ~DropRecord() { ::unlink(path.c_str()); }
  } drop_record{record};

  CopyFault copy_fault{injected(ReplaceStep::copy_staged), 0};
  auto copied = copy_file_to_new(downloaded, *staged, copy_fault);
  if (!copied) return fail(std::move(copied.error()));
  // Hashes the staged file as read back, so a faulty copy or a wrong download stops here while the
  // old jar is untouched.
  auto staged_digest = net::sha1_file_hex(*staged);
  if (!staged_digest) return fail(std::move(staged_digest.error()));
  if (*staged_digest != new_sha1) {
    ::unlink(staged->c_str());
    return fail("更新复制校验失败");
  }

  // The new jar holds its name before the old one goes; when the name stays,
  // the exchange leaves the old jar under the staged name.
  const int moved = in_place ? exchange_step(ReplaceStep::move_new_in, *staged, *old_path)
                             : rename_step(ReplaceStep::move_new_in, *staged, *new_path);
  if (moved != 0) {
    ::unlink(staged->c_str());
    return fail(fmt::format("更新未完成，已恢复原模组：{}", system_error_text(moved)));
  }
  const fs::path& old_now = in_place ? *staged : *old_path;
  if (int error = unlink_step(ReplaceStep::delete_old, old_now)) {
    // Undoing an exchange takes a swap back and then the removal of the new jar from the staged
    // name. After a rename the old jar never left its place, so removing the new one is enough.
    const bool restored = in_place ? exchange_step(ReplaceStep::restore_after_delete, *staged, *old_path) == 0 &&
                                         unlink_step(ReplaceStep::delete_new, *staged) == 0
                                   : unlink_step(ReplaceStep::delete_new, *new_path) == 0;
    if (restored) {
      return fail(fmt::format("旧模组正被占用，已恢复原模组。请退出游戏后重试：{}", system_error_text(error)));
    }
    return fail(fmt::format("更新替换后无法清理临时旧文件 {}，请关闭占用程序后移除：{}", shown(old_now),
                            system_error_text(error)));
  }
  return ok();
}

void recover_interrupted_mod_updates(const fs::path& game_dir) {
  const fs::path mods = game_dir / "mods";
  std::error_code ec;
  struct stat own {};
  if (::lstat(mods.c_str(), &own) != 0 || !S_ISDIR(own.st_mode)) return;
  // Collected first, so that nothing is deleted from the folder while it is being listed.
  std::vector<fs::path> records;
  for (fs::directory_iterator it(mods, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with(kRecordPrefix)) records.push_back(it->path());
  }
  for (const auto& path : records) {
    const std::string uuid = path.filename().string().substr(kRecordPrefix.size());
    const fs::path staged = staged_path(mods, uuid);
    // An unreadable record removes no jar, just itself. For an update from a-1.jar to a-2.jar:
    // with a staged file left, that file goes and a-1.jar stays; with none left and a-2.jar
    // present, a-1.jar goes. A same-name update without a staged file has nothing left to settle.
    if (auto record = read_record(path)) {
      if (exists_in_any_form(staged)) {
        // Cut off before the new jar took its name (or, when the name stays,
        // after the exchange): the staged file is the one not wanted.
        ::unlink(staged.c_str());
      } else if (record->old_name != record->new_name && exists_in_any_form(mods / record->new_name)) {
        ::unlink((mods / record->old_name).c_str());
      }
    }
    ::unlink(path.c_str());
  }
}

}  // namespace quendari::content
