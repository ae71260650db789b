#include "import/pack_overrides.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/system_error.hpp"
#include "core/unicode_lower.hpp"
#include "formats/zip_archive.hpp"
#include "formats/zip_entry_name.hpp"
#include "import/dropped_file_copy.hpp"
#include "import/file_writing.hpp"
#include "platform/unique_fd.hpp"
#include "state/path_confiner.hpp"

namespace quendari::import {
namespace fs = std::filesystem;
namespace {

constexpr const char* kNoParent = "文件路径无效";

// Folders made during this extraction, so each is created once.
class MadeFolders {
 public:
  Status make(const fs::path& folder) {
    if (made_.contains(folder.native())) return ok();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(system_error_text(ec.value()));
    made_.insert(folder.native());
    return ok();
  }

 private:
  std::unordered_set<std::string> made_;
};

// The entry's bytes into `target`, through a fixed buffer. One byte past the
// declared size (never past the largest file allowed) already proves the
// size wrong: reading stops there rather than writing what a lying entry
// would still pour out.
Status copy_entry(const formats::ZipArchive& archive, std::uint64_t index, const fs::path& target,
                  std::uint64_t declared, char* buffer) {
  auto reader = archive.open_entry(index);
  if (!reader) return fail(std::move(reader.error()));
  platform::UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!out.valid()) return fail(last_system_error());
  const std::uint64_t read_cap = std::min(declared, kPackExtractFileMax) + 1;
  std::uint64_t written = 0;
  while (written < read_cap) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kPackExtractBuffer, read_cap - written));
    auto got = reader->read(buffer, want);
    if (!got) return fail(std::move(got.error()));
    if (*got == 0) break;
    Q_TRY(write_all(out.get(), std::string_view(buffer, *got)));
    written += *got;
  }
  if (::close(out.release()) != 0) return fail(last_system_error());
  if (written != declared) return fail(kPackEntrySizeMismatch);
  return ok();
}

}  // namespace

Status extract_modpack_overrides(const fs::path& archive_path, const fs::path& destination, bool overrides_only,
                                 const runtime::CancelFlag& cancel) {
  auto archive = formats::open_zip_archive(archive_path);
  if (!archive) return fail(std::move(archive.error()));
  const std::vector<std::string_view> prefixes =
      overrides_only ? std::vector<std::string_view>{"overrides/", "client-overrides/"} : std::vector<std::string_view>{""};
  std::unordered_set<std::string> keys;
  state::PathConfiner targets(destination);
  MadeFolders folders;
  std::uint64_t total = 0;
  const std::unique_ptr<char[]> buffer(new char[kPackExtractBuffer]);
  const std::uint64_t count = archive->entry_count();
  for (const auto prefix : prefixes) {
    for (std::uint64_t i = 0; i < count; ++i) {
      if (runtime::is_cancelled(cancel)) return fail(kPackInstallCancelled);
      auto info = archive->entry(i);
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
        Q_TRY(folders.make(*target));
        continue;
      }
      if (total > UINT64_MAX - info->size) return fail(kPackExtractOverflow);
      total += info->size;
      if (total > kPackExtractTotalMax || info->size > kPackExtractFileMax) return fail(kPackExtractTooLarge);
      if (!target->has_parent_path() || target->parent_path() == *target) return fail(kNoParent);
      Q_TRY(folders.make(target->parent_path()));
      Q_TRY(copy_entry(*archive, i, *target, info->size, buffer.get()));
    }
  }
  return ok();
}

}  // namespace quendari::import
