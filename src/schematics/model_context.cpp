/*
 * Looks for a game resource in the context's sources one after another and returns the first
 * usable copy, from a folder or from an archive. All state lives in the ModelContext: reads add to
 * one shared byte budget, recently used archives stay open, and refused archives and missing paths
 * are remembered to spare repeated work. JSON resources take the same route once their name has
 * passed its check. Nothing here locks the context, so calls on one context must not overlap.
 */
#include "schematics/model_context.hpp"

#include <fmt/format.h>

#include "formats/file_reading.hpp"
#include "schematics/resource_names.hpp"
#include "state/file_safety.hpp"

namespace quendari::schematics {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMaxArchiveBytes = 805'306'368;
constexpr std::uint64_t kMaxArchiveEntries = 150'000;
constexpr std::size_t kMaxOpenArchives = 4;
constexpr std::size_t kMaxMissingPaths = 8'192;
constexpr std::uint64_t kJsonCap = 1'048'576;

std::optional<std::string> from_folder(const fs::path& folder, const std::string& path, std::uint64_t cap) {
  auto file_path = state::guarded_path_check(folder, path);
  if (!file_path) return std::nullopt;
  auto file = formats::open_regular_file(*file_path);
  if (!file || file->size > cap) return std::nullopt;
  // Asks for one byte above the cap, so a file that grew after the size check is noticed as too
  // long instead of being cut off.
  auto bytes = formats::read_up_to(*file, 0, static_cast<std::size_t>(cap) + 1);
  if (!bytes || bytes->size() > cap) return std::nullopt;
  return std::move(*bytes);
}

// The open archive of a source, opened when needed; the most recently used
// stays, the least recently used closes once more than four are open.
const formats::JarEntryReader* archive_of(ModelContext& context, const fs::path& source) {
  auto& open = context.open_archives;
  for (auto it = open.begin(); it != open.end(); ++it) {
    if (it->first == source) {
      // Moved out before the erase, which destroys the element, then put at the back as the most
      // recently used.
      auto used = std::move(*it);
      open.erase(it);
      open.push_back(std::move(used));
      return &open.back().second;
    }
  }
  // A source that failed to open once is not tried again with this context.
  if (context.refused_archives.contains(source)) return nullptr;
  auto archive = formats::JarEntryReader::open_checked(source, kMaxArchiveBytes, kMaxArchiveEntries);
  if (!archive) {
    context.refused_archives.insert(source);
    return nullptr;
  }
  open.emplace_back(source, std::move(*archive));
  while (open.size() > kMaxOpenArchives) open.pop_front();
  // The pointer holds only until the next call, which may move this reader within the list or
  // close it.
  return &open.back().second;
}

std::optional<std::string> from_archive(ModelContext& context, const fs::path& source, const std::string& path,
                                        std::uint64_t cap) {
  const formats::JarEntryReader* archive = archive_of(context, source);
  if (!archive) return std::nullopt;
  const auto size = archive->entry_size(path);
  if (!size || *size > cap) return std::nullopt;
  auto bytes = archive->read_entry(path, cap);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

Result<std::string> read_game_resource(ModelContext& context, const std::string& path, std::uint64_t cap) {
  // A read may end exactly on the budget and still succeed; the next call then stops here, before
  // any search.
  if (context.bytes_read >= kResourceReadBudget) return fail(kReadBudgetExceeded);
  if (context.missing_paths.contains(path)) return fail("游戏资源不存在");
  for (const fs::path& source : context.sources) {
    std::error_code ec;
    auto bytes = fs::is_directory(source, ec) ? from_folder(source, path, cap) : from_archive(context, source, path, cap);
    // A copy that is too large or unreadable counts as absent, so a later source can still answer.
    if (!bytes) continue;
    if (__builtin_add_overflow(context.bytes_read, bytes->size(), &context.bytes_read)) {
      return fail("游戏资源超过预览内存限制");
    }
    // The count stays above the budget after this failure, so later reads with the same context
    // fail as well.
    if (context.bytes_read > kResourceReadBudget) return fail(kReadBudgetExceeded);
    return std::move(*bytes);
  }
  // Recorded whatever the cap was, so a path passed over for its size stays missing for a later
  // call with a larger cap. Once the set is full, new misses are simply searched again each time.
  if (context.missing_paths.size() < kMaxMissingPaths) context.missing_paths.insert(path);
  return fail(fmt::format("缺少游戏资源：{}", path));
}

Result<nlohmann::json> read_json_resource(ModelContext& context, std::string_view name, std::string_view kind) {
  auto path = check_resource_name(name, kind, "json");
  if (!path) return fail(std::move(path.error()));
  auto bytes = read_game_resource(context, *path, kJsonCap);
  if (!bytes) return fail(std::move(bytes.error()));
  // Plain json: keys sorted, a repeated key keeps the last value.
  auto document = nlohmann::json::parse(*bytes, nullptr, false);
  if (document.is_discarded()) return fail("游戏模型 JSON 无效");
  return document;
}

}  // namespace quendari::schematics
