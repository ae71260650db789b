/*
 * Turns the end of a game run, or a launch that failed, into a report for the user, or into
 * nothing when there is no failure to tell. It first rules out a stop the user asked for, then
 * collects excerpts from the launch error, the game's logs, crash reports and JVM error files in a
 * fixed order, and tests the diagnosis rules against them line by line. That order decides which
 * excerpts survive the limit and which line is quoted as evidence.
 */
#include "launch/diagnose_game_failure.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/utf8.hpp"
#include "core/uuid.hpp"
#include "launch/diagnosis_rules.hpp"
#include "launch/game_failure_report.hpp"
#include "launch/launch_runtime.hpp"
#include "launch/log_excerpt.hpp"
#include "state/file_safety.hpp"
#include "state/redaction.hpp"
#include "state/state_file.hpp"

namespace quendari::launch {

namespace fs = std::filesystem;

namespace {

// This limit and the next count the names read from a folder, not the files kept.
inline constexpr std::size_t kCrashListLimit = 1024;
inline constexpr std::size_t kHsErrListLimit = 2048;

// A stop the user asked for is consumed here, so the next end counts again.
bool consume_stop_request(platform::AppHandle& app, const std::string& instance_id) {
  auto runtime = app.state<LaunchRuntime>();
  if (!runtime) return false;
  auto requests = runtime->stop_requests.lock();
  if (!requests) return false;
  // Looking and removing happen under one lock, so one request excuses only one end.
  return (*requests)->erase(instance_id) > 0;
}

struct Entry {
  std::string name;
  std::uint64_t modified = 0;
};

// Up to `limit` names of a folder as the system lists them, filtered.
template <class Keep>
std::vector<Entry> list_entries(const fs::path& folder, std::size_t limit, Keep keep) {
  std::vector<Entry> out;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return out;
  std::size_t seen = 0;
  while (seen < limit) {
    const dirent* entry = ::readdir(dir);
    if (!entry) break;
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    // Counted before the filter, so rejected names use up the limit as well and a huge folder
    // can't hold up the diagnosis.
    ++seen;
    if (!keep(folder / name, name)) continue;
    // A file whose time can't be read counts as 0 and sorts with the oldest.
    out.push_back({std::string(name), modified_millis(folder / name).value_or(0)});
  }
  ::closedir(dir);
  // Oldest first, so callers take the newest from the back.
  std::stable_sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.modified < b.modified; });
  return out;
}

// Adds nothing when the path is refused or no excerpt comes back, so one missing log doesn't stop
// the others. `rel` leads to the file and `display` is the name passed on for the excerpt; for the
// run log the two differ.
void add_excerpt(std::vector<GameErrorLog>& logs, const fs::path& base, const std::string& rel,
                 const std::string& display, std::uint64_t started_at) {
  auto path = state::confine_relative_path(base, rel);
  if (!path) return;
  if (auto excerpt = read_log_excerpt(*path, display, started_at)) logs.push_back(std::move(*excerpt));
}

void add_crash_reports(std::vector<GameErrorLog>& logs, const fs::path& game_dir, std::uint64_t started_at) {
  auto folder = state::confine_relative_path(game_dir, "crash-reports");
  if (!folder) return;
  auto reports = list_entries(*folder, kCrashListLimit, [](const fs::path& path, std::string_view) {
    // lstat looks at the entry itself, so symbolic links are recognised and left out along with
    // folders.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode);
  });
  // At most two reports, newest first: of five, those at indexes 4 and 3.
  for (std::size_t i = 0; i < 2 && i < reports.size(); ++i) {
    const auto& report = reports[reports.size() - 1 - i];
    add_excerpt(logs, game_dir, "crash-reports/" + report.name, "crash-reports/" + report.name, started_at);
  }
}

// Adds at most one file for each call; the caller runs it once on the game folder and once on the
// data folder.
void add_newest_hs_err(std::vector<GameErrorLog>& logs, const fs::path& folder, std::uint64_t started_at) {
  auto files = list_entries(folder, kHsErrListLimit, [](const fs::path&, std::string_view name) {
    return is_valid_utf8(name) && name.size() >= 10 && name.starts_with("hs_err_pid") && name.ends_with(".log");
  });
  if (files.empty()) return;
  add_excerpt(logs, folder, files.back().name, files.back().name, started_at);
}

// The root locale keeps the result independent of the user's language: under Turkish rules "I"
// would become a dotless "ı" and miss its needle. A needle has to be lower case to match.
std::string lower_case(std::string_view line) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(line.data(), static_cast<std::int32_t>(line.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

// The first line of the excerpts (in order) that holds one of the needles.
std::optional<std::string> first_matching_line(const std::vector<GameErrorLog>& logs, const DiagnosisRule& rule) {
  for (const auto& log : logs) {
    std::string_view rest = log.text;
    while (!rest.empty()) {
      const auto end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
      // The lower-cased copy serves only the search. The evidence quotes the line as written, cut
      // to kEvidenceChars.
      const std::string lowered = lower_case(line);
      // The earliest matching line of the earliest excerpt wins, whichever needle it holds; the
      // order of the needles doesn't matter.
      for (auto needle : rule.needles) {
        if (lowered.find(needle) != std::string::npos)
          return log.file + "：" + std::string(utf8_prefix(line, kEvidenceChars));
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<GameErrorRecord> diagnose_game_failure(platform::AppHandle& app, state::AppState& state,
                                                     const DiagnosisInput& input) {
  // Must come before the other exits, because a request left behind would silence a later, real
  // failure.
  if (consume_stop_request(app, input.instance_id)) return std::nullopt;
  auto instance = state::instance_by_id(state, input.instance_id);
  if (!instance) return std::nullopt;
  const fs::path game_dir = instance->game_dir;

  std::vector<GameErrorLog> logs;
  std::string redacted_error;
  if (input.launch_error) {
    // Redacted once and used for both the excerpt and the summary; the raw text goes no further in
    // this function.
    redacted_error = state::redact_credentials(*input.launch_error);
    logs.push_back({std::string(kLaunchErrorFile), redacted_error, unix_millis_now(*state.clock)});
  }
  // The order is a priority. At most eight excerpts can come together: the launch error, two logs,
  // two crash reports, two hs_err files and the run log, which is the first to go when the limit
  // cuts the list.
  add_excerpt(logs, game_dir, "logs/latest.log", "logs/latest.log", input.started_at);
  add_excerpt(logs, game_dir, "logs/debug.log", "logs/debug.log", input.started_at);
  add_crash_reports(logs, game_dir, input.started_at);
  add_newest_hs_err(logs, game_dir, input.started_at);
  add_newest_hs_err(logs, state.data_dir, input.started_at);
  add_excerpt(logs, state.data_dir, "logs/" + input.instance_id + ".log", std::string(kRunLogFile), input.started_at);
  if (logs.size() > kMaxExcerpts) logs.resize(kMaxExcerpts);

  const bool crash_evidence = std::any_of(logs.begin(), logs.end(), [](const GameErrorLog& log) {
    return log.file.starts_with("crash-reports/") || log.file.starts_with("hs_err");
  });
  // Exit code 0 counts as a normal end only without a launch error and without a crash report or
  // hs_err excerpt. A game that leaves a crash report and still exits with 0 is therefore
  // diagnosed.
  if (input.exited && input.exit_code == 0 && !input.launch_error && !crash_evidence) return std::nullopt;

  GameErrorRecord record;
  // A rule adds at most one finding, and the order of the rules ranks them: the first that matches
  // supplies the summary below.
  for (const auto& rule : diagnosis_rules()) {
    if (record.findings.size() >= kMaxFindings) break;
    auto evidence = first_matching_line(logs, rule);
    if (!evidence) continue;
    record.findings.push_back({std::string(rule.title), std::string(rule.detail), std::move(*evidence)});
    record.suggestions.emplace_back(rule.suggestion);
  }
  if (!record.findings.empty()) {
    record.summary = record.findings.front().title + "。" + record.findings.front().detail;
  } else if (input.launch_error) {
    record.summary = std::string(kLaunchCheckFailedPrefix) +
                     std::string(utf8_prefix(redacted_error, kLaunchErrorSummaryChars));
  } else {
    record.summary = std::string(kNoMatchSummary);
  }
  // Each finding brings a suggestion with it, so the list is empty only when no rule matched.
  if (record.suggestions.empty()) record.suggestions.emplace_back(kNoMatchSuggestion);

  record.token = new_uuid_v4();
  record.instance_id = input.instance_id;
  record.instance_name = instance->name;
  // Left unset when the run didn't exit, so that a meaningless code isn't reported.
  if (input.exited) record.code = input.exit_code;
  record.started_at = input.started_at;
  record.created_at = unix_millis_now(*state.clock);
  record.title = std::string(input.launch_error ? kTitleLaunchFailed : kTitleAbnormalEnd);
  // Moved only now, because the matching above reads the excerpts.
  record.logs = std::move(logs);
  record.analysis_kind = "basic";
  return record;
}

}  // namespace quendari::launch
