// The write_file action: a file of the data folder written whole, the file it
// replaces kept first in file-backups/<uuid>/ with a manifest.
#include "assistant/planner/plan_run.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "assistant/data_folder_view.hpp"
#include "assistant/planner/plan_validation.hpp"
#include "core/clock.hpp"
#include "core/system_error.hpp"
#include "core/uuid.hpp"
#include "state/file_safety.hpp"

namespace quendari::planner {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMaxBackedUpBytes = 16'777'216;
constexpr const char* kTooLargeToWrite = "单次写入限制 256 KB。";
constexpr const char* kNotAFile = "目标不是文件。";
constexpr const char* kTooLargeToBackUp = "原文件超过 16 MB，请手动备份后修改。";

// The old bytes; a link put in place meanwhile or a FIFO is never followed or waited on.
Result<std::string> read_old_bytes(const fs::path& target) {
  const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return fail(system_error_text(errno));
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const auto n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return fail(system_error_text(error));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > kMaxBackedUpBytes) {
      ::close(fd);
      return fail(kTooLargeToBackUp);
    }
  }
  ::close(fd);
  return bytes;
}

Status back_up(const state::AppState& state, const fs::path& root, const fs::path& target) {
  auto old_bytes = read_old_bytes(target);
  if (!old_bytes) return fail(old_bytes.error());
  const fs::path folder = root / "file-backups" / new_uuid_v4();
  Q_TRY(state::write_file_atomically(folder / "original", *old_bytes));
  nlohmann::ordered_json manifest = nlohmann::ordered_json::object();
  manifest["target"] = state::display_path(target);
  manifest["timestamp"] = unix_secs_from(state.clock->now());
  return state::write_file_atomically(folder / "manifest.json", manifest.dump(2));
}

}  // namespace

ActionOutcome run_write_file_action(PlanRun& run, const assistant::Action& a) {
  auto held = wait_for_operation_lock(run);
  if (!held) return fail(held.error());
  const std::string path = a.path.value_or("");
  const std::string content = a.content.value_or("");
  // The launcher's own state, keys and the copies kept here are never a plan's to write.
  if (assistant::is_protected_write_target(path)) return fail(kProtectedWrite);
  if (content.size() > kMaxWriteFileBytes) return fail(kTooLargeToWrite);
  auto root = assistant::resolve_app_data_root(run.state->data_dir);
  if (!root) return fail(root.error());
  auto target = state::confine_relative_path(*root, path);
  if (!target) return fail(target.error());

  struct stat st {};
  if (::lstat(target->c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return fail(kNotAFile);
    if (static_cast<std::uint64_t>(st.st_size) > kMaxBackedUpBytes) return fail(kTooLargeToBackUp);
    // Without its copy the old file stays as it is.
    Q_TRY(back_up(*run.state, *root, *target));
  }
  Q_TRY(state::write_file_atomically(*target, content));
  return "已写入 " + path + "；原文件如存在，已保存在应用数据目录/file-backups。";
}

}  // namespace quendari::planner
