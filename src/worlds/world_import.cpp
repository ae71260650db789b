/*
 * Brings a world from a folder or a zip archive into an instance's saves folder.
 * world_import_inspect lists the worlds found in a source; world_import_start takes one of their
 * prefixes, checks the request and starts a job that runs world_import_job. The job fills a
 * temporary folder inside the game folder, reads level.dat there and only then renames the folder
 * into saves, so a failed copy never appears among the saves. Errors found before the job starts
 * go back to the caller, and later ones become the job's result.
 */
#include "worlds/world_import.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/system_error.hpp"
#include "formats/buffered_file_writer.hpp"
#include "formats/file_reading.hpp"
#include "formats/level_dat.hpp"
#include "formats/zip_archive.hpp"
#include "formats/zip_entry_name.hpp"
#include "state/command_rejections.hpp"
#include "state/file_safety.hpp"
#include "state/jobs.hpp"
#include "state/no_replace_rename.hpp"
#include "state/state_file.hpp"
#include "worlds/blocking_work.hpp"
#include "worlds/cancellation.hpp"
#include "worlds/checked_copy.hpp"
#include "worlds/file_job.hpp"
#include "worlds/management_args.hpp"
#include "worlds/world_files.hpp"

namespace quendari::worlds {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::size_t kUnpackBlock = 64 * 1024;

// Called for every file, since create_directories also succeeds when the folders already exist.
Status make_parents(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return fail(system_error_text(ec.value()));
  return ok();
}

// Holds references only, so it must not outlive the locals of import_job_body from which it is
// built.
struct CopyContext {
  platform::AppHandle& app;
  const std::string& job_id;
  const fs::path& temp;
  const runtime::CancelFlag& cancel;
};

// Lists the whole tree before copying anything, so a link or special file is refused while the
// temporary folder is still empty. Only files are listed, so folders without files are not
// recreated.
Status copy_folder(const CopyContext& c, const fs::path& source) {
  std::vector<WorldFile> files;
  Q_TRY(collect_world_files(source, source, files, c.cancel));
  std::uint64_t total = 0;
  for (std::size_t n = 0; n < files.size(); ++n) {
    Q_TRY(ensure_not_cancelled(c.cancel));
    struct stat st {};
    // The size is read again just before the copy, because the listing may be out of date by then.
    if (::stat(files[n].path.c_str(), &st) != 0) return fail(last_system_error());
    // The overflow test comes first, as a wrapped sum could be small enough to pass the limit
    // below.
    if (__builtin_add_overflow(total, static_cast<std::uint64_t>(st.st_size), &total)) return fail(kImportSaveSizeInvalid);
    if (total > kImportMaxBytes) return fail(kImportSaveTooLarge);
    auto target = state::confine_relative_path(c.temp, files[n].relative);
    if (!target) return fail(std::move(target.error()));
    Q_TRY(make_parents(*target));
    Q_TRY(copy_file_checked(files[n].path, *target, c.cancel));
    state::emit_job_progress(c.app, c.job_id, kImportStepCopy, n + 1, files.size(), false, std::nullopt);
  }
  return ok();
}

// Writes one entry block by block. The unpacked count is shared by all entries of the archive, so
// the limit applies to their sum, and it counts bytes actually produced rather than sizes stated
// in the archive.
Status unpack_entry(const CopyContext& c, formats::ZipEntryReader& reader, const fs::path& target, char* buffer,
                    std::uint64_t& unpacked) {
  Q_TRY(make_parents(target));
  // O_EXCL makes a second entry with the same target fail instead of overwriting the first, and
  // O_NOFOLLOW refuses a link in the last component.
  formats::UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!out.valid()) return fail(kImportDuplicateFile);
  for (;;) {
    Q_TRY(ensure_not_cancelled(c.cancel));
    auto got = reader.read(buffer, kUnpackBlock);
    if (!got) return fail(kImportUnpackFailed);
    if (*got == 0) break;
    unpacked += *got;
    // Tested before the write, so the block that crosses the limit never reaches the disk.
    if (unpacked > kImportMaxBytes) return fail(kImportUnpackedTooLarge);
    Q_TRY(formats::write_all_bytes(out.get(), std::string_view(buffer, *got)));
  }
  // Some file systems report a delayed write error only at close. release gives up ownership
  // first, so the descriptor is not closed twice.
  if (::close(out.release()) != 0) return fail(last_system_error());
  return ok();
}

// Unpacks the entries below the prefix, using one buffer for all of them. Each entry is opened and
// its name checked before the prefix is compared, so a damaged entry or bad name elsewhere in the
// archive also fails the import.
Status unpack_archive(const CopyContext& c, const fs::path& source, const std::string& prefix) {
  auto archive = formats::open_zip_archive(source);
  if (!archive) return fail(std::move(archive.error()));
  auto buffer = std::make_unique_for_overwrite<char[]>(kUnpackBlock);
  std::uint64_t unpacked = 0;
  const std::uint64_t count = archive->entry_count();
  for (std::uint64_t i = 0; i < count; ++i) {
    Q_TRY(ensure_not_cancelled(c.cancel));
    auto info = archive->entry(i);
    if (!info) return fail(kImportEntryDamaged);
    auto reader = archive->open_entry(i);
    if (!reader) return fail(kImportEntryDamaged);
    auto name = formats::check_zip_entry_name(*info);
    if (!name) return fail(std::move(name.error()));
    // With the prefix "World/", the entry "World/level.dat" goes on as "level.dat", while "World/"
    // itself has nothing left and is passed over.
    if (!name->starts_with(prefix) || name->size() == prefix.size()) continue;
    std::string relative = name->substr(prefix.size());
    if (relative.starts_with("__MACOSX/") || relative == "session.lock") continue;
    while (!relative.empty() && relative.back() == '/') relative.pop_back();
    auto target = state::confine_relative_path(c.temp, relative);
    if (!target) return fail(std::move(target.error()));
    // Directory entries are created in their own right, so empty folders in an archive survive the
    // import.
    if (info->is_directory) {
      std::error_code ec;
      fs::create_directories(*target, ec);
      if (ec) return fail(system_error_text(ec.value()));
      continue;
    }
    Q_TRY(unpack_entry(c, *reader, *target, buffer.get(), unpacked));
    // Progress is the position in the archive, so it may jump over entries that were skipped or
    // were folders.
    state::emit_job_progress(c.app, c.job_id, kImportStepCopy, i + 1, count, false, std::nullopt);
  }
  return ok();
}

// Fills the temporary folder, proves that its level.dat can be read, then moves it into saves.
// Nothing is created under saves until the copy has passed that check.
Result<std::string> import_world_copy(state::AppState& state, const CopyContext& c, const fs::path& game_dir,
                                      const fs::path& source, bool folder, const std::string& prefix) {
  state::start_job_step(c.app, c.job_id, kImportStepCopy);
  if (folder) {
    Q_TRY(copy_folder(c, source));
  } else {
    Q_TRY(unpack_archive(c, source, prefix));
  }
  Q_TRY(ensure_not_cancelled(c.cancel));
  auto level = state::confine_relative_path(c.temp, "level.dat");
  if (!level) return fail(std::move(level.error()));
  if (auto root = formats::read_level_dat(*level); !root) return fail(std::move(root.error()));

  state::start_job_step(c.app, c.job_id, kImportStepAdd);
  auto saves = state::confine_relative_path(game_dir, "saves");
  if (!saves) return fail(std::move(saves.error()));
  std::error_code ec;
  fs::create_directories(*saves, ec);
  if (ec) return fail(system_error_text(ec.value()));
  // At second 1700000000, a job id starting with ab12cd34 gives "imported-1700000000-ab12cd34".
  const std::string name = fmt::format("imported-{}-{}", unix_secs_from(state.clock->now()), c.job_id.substr(0, 8));
  auto target = state::confine_relative_path(*saves, name);
  if (!target) return fail(std::move(target.error()));
  struct stat st {};
  // lstat also finds a dangling link, which stat would report as missing.
  if (::lstat(target->c_str(), &st) == 0) return fail(kImportTargetExists);
  // The name may be taken after the lstat, so the rename itself must refuse to replace. A rename
  // cannot cross file systems, which is why the temporary folder lies in the same game folder as
  // saves.
  const int error = state::rename_no_replace(c.temp, *target);
  if (error == EEXIST || error == ENOTEMPTY) return fail(kImportTargetExists);
  if (error != 0) return fail(kImportMoveFailed + system_error_text(error));
  return "存档已导入：" + state::display_path(*target);
}

// A process table that cannot be locked counts as a refusal, not as proof that the game is
// stopped.
Status ensure_game_not_running(state::AppState& state, const std::string& instance_id) {
  auto table = state.processes.lock();
  if (!table) return fail(kImportProcessesUnreadable);
  if ((*table)->contains(instance_id)) return fail(kImportGameRunning);
  return ok();
}

Result<std::string> import_job_body(state::AppState& state, platform::AppHandle& app, const std::string& job_id,
                                    const state::Instance& instance, const fs::path& source, const std::string& prefix,
                                    const runtime::CancelFlag& cancel) {
  state::start_job_step(app, job_id, kImportStepCheck);
  Q_TRY(ensure_not_cancelled(cancel));
  Q_TRY(ensure_game_not_running(state, instance.id));
  // The source is inspected again because it may have changed since the page listed it. The prefix
  // is accepted only if it exactly equals that of a world found now.
  auto found = find_zip_worlds(source);
  if (!found) return fail(std::move(found.error()));
  const bool known = std::any_of(found->candidates.begin(), found->candidates.end(),
                                 [&](const auto& c) { return c.prefix == prefix; });
  if (!known) return fail(kImportWorldGone);
  const bool folder = found->kind == "folder";
  // Declared outside the branch so that a folder's lock is held until the copy and the move are
  // over. Archives take no lock.
  state::WorldLock source_lock;
  if (folder) {
    auto locked = state::lock_world(state, instance.id, source);
    if (!locked) return fail(std::move(locked.error()));
    source_lock = std::move(*locked);
  }
  auto temp = state::confine_relative_path(instance.game_dir, ".quendari-import-" + job_id);
  if (!temp) return fail(std::move(temp.error()));
  if (::mkdir(temp->c_str(), 0700) != 0) return fail(last_system_error());
  // Set up only after mkdir has succeeded, so a folder that already existed under this name is not
  // handed to the guard.
  state::TempDirGuard remove_temp(*temp);
  return import_world_copy(state, CopyContext{app, job_id, *temp, cancel}, instance.game_dir, source, folder, prefix);
}

// A missing field and a field of the wrong type get different texts, both naming the command.
Result<std::string> import_request_text(const json& request, const char* key) {
  const auto it = request.find(key);
  if (it == request.end()) {
    return fail(state::invalid_args_text("request", "world_import_start", fmt::format("missing field `{}`", key)));
  }
  if (!it->is_string()) {
    return fail(state::invalid_args_text("request", "world_import_start", state::invalid_type_detail(*it, "a string")));
  }
  return it->get<std::string>();
}

// Component by component; the folder itself counts as inside_folder.
bool inside_folder(const fs::path& path, const fs::path& folder) {
  // Comparing components rather than characters means that "/a/bc" is not inside "/a/b", while
  // "/a/b/c" is.
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace

// Replaces the error of a cancelled import with one fixed text. A result that succeeded is kept
// even if the flag was set after the move.
Result<std::string> world_import_job(state::AppState& state, platform::AppHandle& app, const std::string& job_id,
                                     const state::Instance& instance, const fs::path& source,
                                     const std::string& prefix, const runtime::CancelFlag& cancel) {
  auto result = import_job_body(state, app, job_id, instance, source, prefix, cancel);
  // The flag decides, whichever check saw it (the copy's own included).
  if (!result && runtime::is_cancelled(cancel)) return fail(kCancelledKeepsSaves);
  return result;
}

Result<nlohmann::ordered_json> world_import_inspect(state::AppContext&, const json& args) {
  const fs::path source = text_argument(args, "source");
  // The lambda holds its own copy of the path, so the work does not depend on this function's
  // local.
  auto found = run_blocking<WorldImportInspection>([source] { return find_zip_worlds(source); },
                                                   kImportInspectInterrupted);
  if (!found) return fail(std::move(found.error()));
  nlohmann::ordered_json answer;
  answer["kind"] = found->kind;
  answer["candidates"] = nlohmann::ordered_json::array();
  for (const auto& c : found->candidates) answer["candidates"].push_back({{"prefix", c.prefix}, {"name", c.name}});
  answer["files"] = found->files;
  answer["bytes"] = found->bytes;
  return answer;
}

// Checks everything that can be answered at once, then returns the job id without waiting for the
// import. Refusals up to that point leave no job behind.
Result<nlohmann::ordered_json> world_import_start(state::AppContext& ctx, const json& args) {
  auto loaded = loaded_state(ctx);
  if (!loaded) return fail(std::move(loaded.error()));
  state::AppState& st = **loaded;
  const json& request = args.at("request");
  if (!request.is_object()) {
    return fail(state::invalid_args_text("request", "world_import_start", state::invalid_type_detail(request, "struct Request")));
  }
  std::string id, source_text, prefix;
  // The fields are read in this order, so the first bad one decides the error.
  for (auto [key, target] : {std::pair{"id", &id}, std::pair{"source", &source_text}, std::pair{"prefix", &prefix}}) {
    auto text = import_request_text(request, key);
    if (!text) return fail(std::move(text.error()));
    *target = std::move(*text);
  }
  auto instance = state::instance_by_id(st, id);
  if (!instance) return fail(std::move(instance.error()));
  std::error_code ec;
  // Resolves links and "..", without which the component comparison below could miss that two
  // paths overlap.
  const fs::path source = fs::canonical(source_text, ec);
  if (ec) return fail(kImportSourceGone);
  if (fs::is_directory(source, ec)) {
    const fs::path game_dir = fs::canonical(instance->game_dir, ec);
    if (ec) return fail(kImportInstanceUnreadable);
    // Refuses a source that contains the game folder, because the temporary folder would then lie
    // inside the tree being copied. For a game folder /g/inst, the source /g is refused but
    // /g/inst/saves/W is not.
    if (inside_folder(game_dir, source)) return fail(kImportIntoItself);
  }
  auto state_ptr = ctx.state;
  platform::AppHandle& app = ctx.app;
  // The job outlives this call, so the lambda copies the state pointer, instance, source and
  // prefix. The app is captured by reference and must live until the job ends.
  auto job_id = start_file_job(
      state_ptr, app, {kImportStepCheck, kImportStepCopy, kImportStepAdd},
      {kImportCancelledLabel, kImportFailedLabel, kImportInterrupted},
      [state_ptr, &app, instance = *instance, source, prefix](const std::string& job, const runtime::CancelFlag& cancel) {
        return world_import_job(*state_ptr, app, job, instance, source, prefix, cancel);
      });
  if (!job_id) return fail(std::move(job_id.error()));
  return nlohmann::ordered_json(*job_id);
}

}  // namespace quendari::worlds
