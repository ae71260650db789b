/*
 * Lists the files a copy import takes from its source and adds up their sizes; it only reads.
 * Folders are walked and single files are added by name, both after their path is confined below
 * its base. The version chain is followed early because its ids name the library folders walked
 * later. Duplicates go at the end and the first entry stays, so the order of the additions decides
 * which source fills a target.
 */
#include "import/copy_list.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <optional>
#include <atomic>
#include <string_view>
#include <unordered_set>

#include "core/system_error.hpp"
#include "import/folder_listing.hpp"
#include "install/version_files.hpp"
#include "install/version_resolve.hpp"
#include "state/file_safety.hpp"
#include "worlds/world_files.hpp"

namespace quendari::import {
namespace fs = std::filesystem;
namespace {

// Content folders outside this list, logs for one, stay behind. The array size must match the
// names: a spare slot would be an empty name handed to add_folder.
constexpr std::array<std::string_view, 21> kContentFolders = {
    "saves",      "mods",       "config",        "defaultconfigs", "resourcepacks",     "shaderpacks",
    "screenshots", "kubejs",    "scripts",       "schematics",     "journeymap",        "xaero",
    "XaeroWaypoints", "XaeroWorldMap", "replay_recordings", "Distant_Horizons_server_data", "patchouli_books",
    "customnpcs", "server-resource-packs", ".fabric", "local"};
constexpr std::array<std::string_view, 7> kContentFiles = {"options.txt", "optionsof.txt", "optionsshaders.txt",
                                                          "servers.dat", "hotbar.nbt",    "icon.png",
                                                          "optionsLC.txt"};

// Read once per list, after the duplicates are gone.
std::atomic<std::size_t> file_limit{kCopyMaxFiles};



// Every file below base/rel when that is a folder, relative to `base`.
Status add_folder(const fs::path& base, std::string_view rel, std::vector<CopyItem>& items,
                  const runtime::CancelFlag& cancel) {
  auto folder = state::confine_relative_path(base, rel);
  if (!folder) return fail(std::move(folder.error()));
  // An absent folder must not end the import, since a source need not have each one.
  if (!folder_at(*folder)) return ok();
  // Each folder has its own list, so the walk's own count limit applies per
  // folder and the whole copy is held to its limit below.
  std::vector<worlds::WorldFile> files;
  Q_TRY(worlds::collect_world_files(base, *folder, files, cancel));
  for (auto& f : files) items.push_back({std::move(f.path), std::move(f.relative), f.size});
  return ok();
}

Status add_file(const fs::path& base, const std::string& rel, std::vector<CopyItem>& items) {
  auto file = state::confine_relative_path(base, rel);
  if (!file) return fail(std::move(file.error()));
  if (regular_file_at(*file)) items.push_back({std::move(*file), rel, std::nullopt});
  return ok();
}

// For example, id 1.20.1 with jar gives versions/1.20.1/1.20.1.jar.
std::string version_path(const std::string& id, std::string_view ext) {
  return "versions/" + id + "/" + id + "." + std::string(ext);
}

// Adds each version's record and JAR, from the asked one up its parents.
Result<std::vector<std::string>> add_version_chain(const fs::path& root, const std::string& version,
                                                   std::vector<CopyItem>& items) {
  std::vector<std::string> chain;
  std::optional<std::string> next = version;
  // With a limit of nine, a longer chain ends after its ninth version without an error from this
  // loop.
  while (next && chain.size() < static_cast<std::size_t>(kCopyChainVersions)) {
    const std::string id = std::move(*next);
    // An optional that was moved from still holds a value, so without the reset a version with no
    // parent would not end the loop.
    next.reset();
    // If A inherits from B and B from A, the third round meets A again and fails here.
    if (std::find(chain.begin(), chain.end(), id) != chain.end()) return fail("来源版本继承循环，未导入。");
    auto record_file = install::version_file_path(root, id, "json");
    if (!record_file) return fail(std::move(record_file.error()));
    auto bytes = install::read_record_bytes(*record_file);
    if (!bytes || bytes->kind == install::RecordBytes::Kind::missing) return fail("版本信息已不存在，请重新扫描。");
    if (bytes->kind == install::RecordBytes::Kind::too_large) return fail("来源版本信息过大");
    auto record = install::parse_version_record(bytes->bytes);
    if (!record) return fail("来源版本信息损坏");
    // A record kept under another name is stored under the version's own.
    items.push_back({*record_file, version_path(id, "json"), std::nullopt});
    // A version without a JAR of its own is accepted; the JAR that must exist is checked by
    // copy_source_version.
    Q_TRY(add_file(root, version_path(id, "jar"), items));
    chain.push_back(id);
    // A missing parent, or one that is not a string, leaves next empty and ends the chain.
    if (auto parent = record->find("inheritsFrom"); parent != record->end() && parent->is_string()) {
      next = parent->get<std::string>();
    }
  }
  return chain;
}

}  // namespace

Result<std::vector<CopyItem>> copy_source_version(const Candidate& candidate, const runtime::CancelFlag& cancel) {
  const fs::path root(candidate.root);
  const fs::path game_dir(candidate.game_dir);
  std::vector<CopyItem> items;
  Q_TRY(add_folder(root, "assets", items, cancel));
  Q_TRY(add_folder(root, "libraries", items, cancel));
  auto chain = add_version_chain(root, candidate.version, items);
  if (!chain) return fail(std::move(chain.error()));

  // The resolved version tells which JAR is the core one, which need not carry the asked version's
  // name.
  auto resolved = install::resolve_version_json(root, candidate.version);
  if (!resolved) return fail(std::move(resolved.error()));
  auto jar = install::version_file_path(root, resolved->jar, "jar");
  if (!jar) return fail(std::move(jar.error()));
  if (!regular_file_at(*jar)) return fail("来源核心 JAR 已不存在，请重新扫描。");
  items.push_back({*jar, version_path(resolved->jar, "jar"), std::nullopt});

  for (const auto& id : *chain) Q_TRY(add_folder(root, "versions/" + id + "/libraries", items, cancel));
  for (auto name : kContentFolders) Q_TRY(add_folder(game_dir, name, items, cancel));
  for (auto name : kContentFiles) Q_TRY(add_file(game_dir, std::string(name), items));

  std::unordered_set<std::string> seen;
  // insert answers false for a path already in the set, and that item goes: the core JAR, for
  // instance, when the chain already listed it.
  std::erase_if(items, [&](const CopyItem& item) { return !seen.insert(item.relative).second; });
  // Exactly 100,000 files pass under the usual limit; one more is refused.
  if (items.size() > file_limit.load()) return fail("来源文件数量超过 10 万个，已停止导入。");
  return items;
}

Result<std::uint64_t> total_source_size(const std::vector<CopyItem>& items) {
  std::uint64_t total = 0;
  for (const auto& item : items) {
    std::uint64_t size = 0;
    if (item.size) {
      size = *item.size;
    } else {
      struct stat st {};
      if (::stat(item.source.c_str(), &st) != 0) return fail(last_system_error());
      size = static_cast<std::uint64_t>(st.st_size);
    }
    // Without the overflow check, a sum past the 64-bit range would wrap to a small number and
    // could pass the caller's size limit.
    if (__builtin_add_overflow(total, size, &total)) return fail("来源大小无效");
  }
  return total;
}

#ifdef QUENDARI_TEST_HOOKS
void set_copy_file_limit(std::size_t limit) { file_limit = limit == 0 ? kCopyMaxFiles : limit; }
#endif

}  // namespace quendari::import
