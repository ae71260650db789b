#include "import/pack_overrides.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/system_error.hpp"
#include "core/unicode_lower.hpp"
#include "formats/zip_archive.hpp"
#include "formats/zip_entry_name.hpp"
#include "import/dropped_file_copy.hpp"
#include "import/pack_entry_writers.hpp"
#include "state/path_confiner.hpp"

namespace quendari::import {
namespace fs = std::filesystem;
namespace {

constexpr const char* kNoParent = "文件路径无效";

// Folders made during this extraction, so each is created once.
class MadeFolders {
 public:
  bool contains(const fs::path& folder) const { return made_.contains(folder.native()); }
  Status make(const fs::path& folder) {
    if (contains(folder)) return ok();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(system_error_text(ec.value()));
    made_.insert(folder.native());
    return ok();
  }

 private:
  std::unordered_set<std::string> made_;
};

// The file entries checked since the last barrier. Written on several
// threads, they must not depend on one another: a target queued twice (a
// client override replacing an override) or a folder to be made where a
// queued file goes first waits until what is queued is written, so that the
// disk sees the same order as an extraction one entry at a time.
class EntryPlan {
 public:
  EntryPlan(const formats::ZipArchive& archive, EntryWriters& writers) : archive_(archive), writers_(writers) {}

  Status add(PlannedEntry entry) {
    if (targets_.contains(entry.target.native())) Q_TRY(write());
    targets_.insert(entry.target.native());
    return writers_.add(std::move(entry));
  }

  // Before `folder` and its parents are made.
  Status before_folder(const fs::path& folder) {
    for (fs::path p = folder; !targets_.empty() && p.has_relative_path(); p = p.parent_path()) {
      if (targets_.contains(p.native())) return write();
    }
    return ok();
  }

  Status write() {
    targets_.clear();
    return writers_.write_queued(archive_);
  }

 private:
  const formats::ZipArchive& archive_;
  EntryWriters& writers_;
  std::unordered_set<std::string> targets_;
};

// Every entry checked in order; folders made at once, files planned.
Status plan_entries(const formats::ZipArchive& archive, const fs::path& destination, bool overrides_only,
                    const runtime::CancelFlag& cancel, EntryPlan& plan) {
  const std::vector<std::string_view> prefixes =
      overrides_only ? std::vector<std::string_view>{"overrides/", "client-overrides/"} : std::vector<std::string_view>{""};
  std::unordered_set<std::string> keys;
  state::PathConfiner targets(destination);
  MadeFolders folders;
  std::uint64_t total = 0;
  const std::uint64_t count = archive.entry_count();
  for (const auto prefix : prefixes) {
    for (std::uint64_t i = 0; i < count; ++i) {
      if (runtime::is_cancelled(cancel)) return fail(kPackInstallCancelled);
      auto info = archive.entry(i);
      if (!info) return fail(std::move(info.error()));
      auto name = formats::check_zip_entry_name(*info);
      if (!name) return fail(std::move(name.error()));
      if (!name->starts_with(prefix)) continue;
      std::string_view relative = std::string_view(*name).substr(prefix.size());
      while (relative.ends_with('/')) relative.remove_suffix(1);
      if (relative.empty()) continue;
      std::string key(prefix);
      key += ':';
      key += unicode_lower(relative);
      if (!keys.insert(std::move(key)).second) return fail(kPackDuplicateEntry);
      auto target = targets.confine(relative);
      if (!target) return fail(std::move(target.error()));
      if (name->ends_with('/')) {
        if (!folders.contains(*target)) Q_TRY(plan.before_folder(*target));
        Q_TRY(folders.make(*target));
        continue;
      }
      if (total > UINT64_MAX - info->size) return fail(kPackExtractOverflow);
      total += info->size;
      if (total > kPackExtractTotalMax || info->size > kPackExtractFileMax) return fail(kPackExtractTooLarge);
      if (!target->has_parent_path() || target->parent_path() == *target) return fail(kNoParent);
      if (!folders.contains(target->parent_path())) Q_TRY(plan.before_folder(target->parent_path()));
      Q_TRY(folders.make(target->parent_path()));
      Q_TRY(plan.add({.index = i, .target = std::move(*target), .size = info->size}));
    }
  }
  return ok();
}

}  // namespace

Status extract_modpack_overrides(const fs::path& archive_path, const fs::path& destination, bool overrides_only,
                                 const runtime::CancelFlag& cancel) {
  auto archive = formats::open_zip_archive(archive_path);
  if (!archive) return fail(std::move(archive.error()));
  EntryWriters writers(archive_path, cancel);
  EntryPlan plan(*archive, writers);
  auto planned = plan_entries(*archive, destination, overrides_only, cancel, plan);
  // The entries before a refused one are written, as they would have been
  // one at a time; an earlier entry's failure is the answer.
  Q_TRY(plan.write());
  return planned;
}

}  // namespace quendari::import
