// schematic_import: copies files the user chose into the instance's
// schematics folder, never over an existing file. All files are checked
// before any is copied; each copy then succeeds or fails on its own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/unicode_lower.hpp"
#include "core/system_error.hpp"
#include "core/utf8.hpp"
#include "core/uuid.hpp"
#include "formats/file_reading.hpp"
#include "platform/unique_fd.hpp"
#include "schematics/import_faults.hpp"
#include "schematics/schematic_commands.hpp"
#include "schematics/schematic_files.hpp"
#include "state/file_safety.hpp"

namespace quendari::schematics {

using nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

// The refusal text in schematic_import_command spells this limit out as 1–32, so the two have to
// change together.
constexpr std::size_t kMaxImportFiles = 32;
constexpr std::uint64_t kMaxImportTotal = 268'435'456;
constexpr std::size_t kCopyBlock = 64 * 1024;
constexpr const char* kNoOverwrite = "无法保存原理图（同名文件不会被覆盖）：";

struct Checked {
  fs::path source;
  std::string name;
  // The length seen during the checks; import_one refuses a source whose copy comes out longer or
  // shorter.
  std::uint64_t size = 0;
};

// Stops at the first file that fails, and since this runs before anything is copied, one bad file
// keeps the whole selection out. The result keeps the order of `paths`, which is also the order of
// the copies.
Result<std::vector<Checked>> check_sources(const std::vector<std::string>& paths, const fs::path& folder) {
  std::vector<Checked> checked;
  std::vector<std::string> lowered;
  std::uint64_t total = 0;
  for (const std::string& text : paths) {
    const fs::path source = text;
    if (!source.is_absolute()) return fail("请选择完整的原理图文件路径。");
    const std::string name = source.filename().string();
    if (name.empty() || !is_valid_utf8(name)) return fail("文件名无法识别");
    if (auto valid = check_import_file_name(name); !valid) return fail(std::move(valid.error()));
    auto entry = state::refuse_reparse_point(source);
    if (!entry) return fail(fmt::format("无法读取 {}：{}", name, entry.error()));
    // Folders, and FIFOs, sockets and devices, which are no files to copy.
    if (!entry->is_regular()) return fail("只能导入普通文件，不能导入文件夹或符号链接。");
    if (entry->size == 0 || entry->size > kMaxImportFileBytes) return fail(fmt::format("{} 为空或超过 64 MB，未导入。", name));
    // Four files of 60 MiB make 240 MiB and pass; a fifth makes 300 MiB and is refused. Exactly
    // 256 MiB is still accepted.
    total += entry->size;
    if (total > kMaxImportTotal) return fail("一次导入的总大小不能超过 256 MB。");
    auto target = state::guarded_path_check(folder, name);
    if (!target) return fail(std::move(target.error()));
    struct stat existing {};
    std::string lower = unicode_lower(name);
    // lstat does not follow links, so even a link that leads nowhere counts as a taken name. The
    // list covers what the disk cannot show yet: two files of this selection whose names differ in
    // case alone, such as a.schem and A.SCHEM.
    if (::lstat(target->c_str(), &existing) == 0 || std::find(lowered.begin(), lowered.end(), lower) != lowered.end()) {
      return fail(fmt::format("已存在同名文件 {}，请重命名后再导入。", name));
    }
    lowered.push_back(std::move(lower));
    checked.push_back({source, name, entry->size});
  }
  return checked;
}

// Copies at most `limit` bytes; the number copied.
Result<std::uint64_t> copy_bytes(int from, int to, std::uint64_t limit) {
  std::vector<char> buffer(kCopyBlock);
  std::uint64_t copied = 0;
  while (copied < limit) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyBlock, limit - copied));
    auto got = formats::read_at(from, buffer.data(), want, copied);
    if (!got) return fail(std::move(got.error()));
    if (*got == 0) break;
    for (std::size_t done = 0; done < *got;) {
      const ssize_t n = ::write(to, buffer.data() + done, *got - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(last_system_error());
      }
      done += static_cast<std::size_t>(n);
    }
    copied += *got;
  }
  return copied;
}

// A new file for writing; never one that already exists.
Result<platform::UniqueFd> create_new(const fs::path& path) {
  // O_EXCL makes the test for an existing name and the creation one step, so a file that appears
  // after the checks makes the open fail instead of being overwritten.
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.valid()) return fail(last_system_error());
  return fd;
}

// The copy used where the file system makes no hard links.
Status save_imported_schematic(const fs::path& temp, const fs::path& target, std::uint64_t size) {
  platform::UniqueFd from(::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!from.valid()) return fail("无法读取导入临时文件：" + last_system_error());
  auto to = create_new(target);
  if (!to) return fail(kNoOverwrite + to.error());
  // Defined after create_new has succeeded, so the file it deletes is one this function made.
  // Later failures have to go through it, or a partial schematic would stay under the final name.
  const auto failed = [&](std::string message) -> Status {
    to->reset();
    if (::unlink(target.c_str()) != 0) {
      return fail(fmt::format("{} 未完成的目标文件无法清理，请在原理图文件夹中删除它：{}", message, last_system_error()));
    }
    return fail(std::move(message));
  };
  // One byte more than expected is asked for, so a file that grew gives size + 1 and one that
  // shrank gives less; both differ from `size`.
  auto copied = copy_bytes(from.get(), to->get(), size + 1);
  if (!copied) return failed(fmt::format("原理图复制失败：{}", copied.error()));
  if (*copied != size || size > kMaxImportFileBytes) return failed("导入临时文件长度发生变化，请重试。");
  if (::fsync(to->get()) != 0) return failed(fmt::format("原理图保存失败：{}", last_system_error()));
  return ok();
}

// Links the finished temporary file in under the target's name.
Status place_imported(const fs::path& temp, const fs::path& target, std::uint64_t size) {
  int error = forced_link_error();
  // A forced error skips the link itself. linkat fails with EEXIST on a taken name, where a rename
  // would replace the file, and the finished file appears in one step.
  if (error == 0 && ::linkat(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), 0) != 0) error = errno;
  if (error == 0) return ok();
  // What Linux file systems without hard links answer.
  if (error == EPERM || error == EOPNOTSUPP || error == ENOSYS) return save_imported_schematic(temp, target, size);
  return fail(kNoOverwrite + system_error_text(error));
}

// Repeats the path and type checks, because folder and source may have changed since
// check_sources, then fills a temporary file and hands it to place_imported once its length is
// confirmed.
Status import_one(const fs::path& game_dir, const Checked& file) {
  auto folder = ensure_schematics_folder(game_dir, true);
  if (!folder) return fail(std::move(folder.error()));
  auto target = state::guarded_path_check(*folder, file.name);
  if (!target) return fail(std::move(target.error()));
  // Kept in the same folder as the target, because a hard link cannot cross file systems.
  auto temp = state::guarded_path_check(*folder, ".quendari-import-" + new_uuid_v4() + ".tmp");
  if (!temp) return fail(std::move(temp.error()));
  auto entry = state::refuse_reparse_point(file.source);
  if (!entry) return fail(std::move(entry.error()));
  if (!entry->is_regular()) return fail("源文件类型已经改变，请重新选择。");

  // Cleared so that an old value is not reported when open_regular_file fails without setting
  // errno; EINVAL is used then.
  errno = 0;
  auto source = formats::open_regular_file(file.source);
  if (!source) return fail(system_error_text(errno != 0 ? errno : EINVAL));
  auto out = create_new(*temp);
  if (!out) return fail(std::move(out.error()));
  // Only a temporary file this import made is ever deleted.
  struct RemoveTemp {
    const fs::path& path;
    // Runs after success as well: a linked target is a second name for the same data and survives
    // the loss of this one.
    ~RemoveTemp() { ::unlink(path.c_str()); }
  } remove_temp{*temp};

  auto copied = copy_bytes(source->fd.get(), out->get(), kMaxImportFileBytes + 1);
  if (!copied) return fail(std::move(copied.error()));
  if (*copied > kMaxImportFileBytes || *copied != file.size) return fail("源文件在导入时发生变化，请重试。");
  // Flushed before the link, so the final name is not given to data that is still waiting to be
  // written.
  if (::fsync(out->get()) != 0) return fail(last_system_error());
  out->reset();
  source->fd.reset();
  if (auto still = ensure_schematics_folder(game_dir, false); !still) return fail(std::move(still.error()));
  return place_imported(*temp, *target, file.size);
}

}  // namespace

Result<ordered_json> schematic_import_command(state::AppContext& ctx, const nlohmann::json& args) {
  auto change = begin_folder_change(ctx, args);
  if (!change) return fail(std::move(change.error()));
  const state::Instance& instance = change->instance;

  const auto paths = args.at("paths").get<std::vector<std::string>>();
  if (paths.empty() || paths.size() > kMaxImportFiles) return fail("每次可导入 1–32 个原理图。");
  auto folder = ensure_schematics_folder(instance.game_dir, true);
  if (!folder) return fail(std::move(folder.error()));
  auto checked = check_sources(paths, *folder);
  if (!checked) return fail(std::move(checked.error()));
  // Runs between the checks and the copies; the tests use it to change a source or create a target
  // in that gap.
  run_after_checks_hook();

  ordered_json names = ordered_json::array();
  ordered_json errors = ordered_json::array();
  for (const Checked& file : *checked) {
    if (auto done = import_one(instance.game_dir, file); done) {
      names.push_back(file.name);
    } else {
      errors.push_back(fmt::format("{}：{}", file.name, done.error()));
    }
  }
  ordered_json answer = ordered_json::object();
  // Has to come before the move below, which leaves `names` without its elements.
  answer["imported"] = names.size();
  answer["names"] = std::move(names);
  answer["errors"] = std::move(errors);
  return answer;
}

}  // namespace quendari::schematics
