/*
 * Builds one JSON answer about an instance in a fixed order: resolve the instance, quote the ends
 * of its logs, then add memory and the scanned mods. Logs go from latest.log and debug.log through
 * the newest crash report to the launcher's own log. A log that is absent or not a regular file is
 * skipped, while an error in confining, listing or reading ends the call. The held secrets are
 * fetched once and handed to each log read for masking.
 */
#include "content/mod_diagnostics.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "assistant/ai_chat/held_secrets.hpp"
#include "assistant/ai_chat/memory_document.hpp"
#include "content/local_mod_value.hpp"
#include "content/log_tail.hpp"
#include "content/mod_scan.hpp"
#include "core/system_error.hpp"
#include "core/utf8.hpp"
#include "install/instance_version.hpp"
#include "state/file_safety.hpp"

namespace quendari::content {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The entry's own metadata (no link followed), when it can be read.
std::optional<struct stat> own_status(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

// A link or a FIFO fails this test, so a log is not quoted through a link and the reader is not
// left waiting on a pipe.
bool is_regular(const fs::path& path) {
  auto info = own_status(path);
  return info && S_ISREG(info->st_mode);
}

// Adds the excerpt of `rel` inside `base` under `label` when it is a regular file.
Status add_excerpt(json& logs, const fs::path& base, std::string_view rel, std::string_view label,
                   const std::vector<std::string>& secrets) {
  auto path = state::confine_relative_path(base, rel);
  if (!path) return fail(std::move(path.error()));
  if (!is_regular(*path)) return ok();
  // A file that vanishes after the check above fails the whole call here instead of being skipped.
  auto excerpt = read_log_tail(*path, label, secrets);
  if (!excerpt) return fail(std::move(excerpt.error()));
  logs.push_back(std::move(*excerpt));
  return ok();
}

// The newest ".txt" report by last-write time; among equal times the one the
// listing yields last.
Result<std::optional<std::string>> newest_crash_report(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(system_error_text(ec.value()));
  std::optional<std::string> newest;
  struct timespec newest_time {};
  // Counts all entries, not just reports, so in a folder with more than 1024 the choice is made
  // among those listed first.
  std::size_t examined = 0;
  while (it != fs::directory_iterator() && examined++ < kCrashReportsExamined) {
    const fs::path path = it->path();
    const std::string name = path.filename().string();
    // Only files are quoted; whatever cannot be read is passed over.
    auto info = own_status(path);
    // The name ends up in the JSON answer, and nlohmann's dump throws on invalid UTF-8. The ending
    // is case-sensitive: "a.TXT" does not count.
    if (is_valid_utf8(name) && name.ends_with(".txt") && info && S_ISREG(info->st_mode)) {
      const auto& t = info->st_mtim;
      // `>=` on the nanoseconds lets a later entry replace an equal one: of two reports at 7000 s
      // and 5 ns, the second listed stays.
      if (!newest || t.tv_sec > newest_time.tv_sec ||
          (t.tv_sec == newest_time.tv_sec && t.tv_nsec >= newest_time.tv_nsec)) {
        newest = name;
        newest_time = t;
      }
    }
    it.increment(ec);
    if (ec) return fail(system_error_text(ec.value()));
  }
  return newest;
}

}  // namespace

Result<json> instance_mod_diagnostics(state::AppState& state, std::string_view instance_id) {
  auto context = install::instance_mod_context(state, instance_id);
  if (!context) return fail(std::move(context.error()));
  const fs::path game_dir = context->instance.game_dir;
  const auto secrets = ai_chat::held_secrets(state);

  json logs = json::array();
  Q_TRY(add_excerpt(logs, game_dir, "logs/latest.log", "logs/latest.log", secrets));
  Q_TRY(add_excerpt(logs, game_dir, "logs/debug.log", "logs/debug.log", secrets));

  auto reports = state::confine_relative_path(game_dir, "crash-reports");
  if (!reports) return fail(std::move(reports.error()));
  // A link to a folder is not followed, and a missing folder just adds no report.
  if (auto info = own_status(*reports); info && S_ISDIR(info->st_mode)) {
    auto newest = newest_crash_report(*reports);
    if (!newest) return fail(std::move(newest.error()));
    if (*newest) {
      const std::string label = "crash-reports/" + **newest;
      auto path = state::confine_relative_path(game_dir, label);
      if (!path) return fail(std::move(path.error()));
      auto excerpt = read_log_tail(*path, label, secrets);
      if (!excerpt) return fail(std::move(excerpt.error()));
      logs.push_back(std::move(*excerpt));
    }
  }
  // This log lies in the data folder under the instance id, so its label is not its path.
  Q_TRY(add_excerpt(logs, state.data_dir, "logs/" + std::string(instance_id) + ".log", "launcher.log", secrets));

  json instance = {{"id", context->instance.id},
                   {"name", context->instance.name},
                   {"minecraft", context->game_version},
                   {"loaders", context->loaders},
                   {"memory_mb", context->instance.memory_mb}};
  json memory = ai_chat::memory_document();
  auto mods = scan_local_mods(state, instance_id);
  if (!mods) return fail(std::move(mods.error()));

  return json{{"instance", std::move(instance)},
              {"hardware_memory", std::move(memory)},
              {"mods", local_mod_values(*mods, kDiagnosticsMaxMods)},
              {"logs", std::move(logs)},
              {"notice", kDiagnosticsNotice}};
}

}  // namespace quendari::content
