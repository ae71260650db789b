/*
 * Turns pack names into small PNG data URLs and keeps the thumbnails on disk. The command checks
 * its arguments, then holds one mutex while each name is resolved below the game directory, hashed
 * to a key and looked up in the cache. On a hit the stored PNG is answered as it stands; on a miss
 * the icon is found in the folder or archive, decoded, shrunk, encoded and stored, and the cache
 * is pruned. A pack without a usable icon gets a null image while the other names are still
 * answered.
 */
#include "content/pack_icons.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <exception>
#include <memory>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/digest_hex.hpp"
#include "content/bounded_file.hpp"
#include "content/jar_icons.hpp"
#include "content/modrinth_query.hpp"
#include "content/preview_images.hpp"
#include "core/utf8.hpp"
#include "formats/jar_entry_reader.hpp"
#include "formats/zip_entry_names.hpp"
#include "state/command_rejections.hpp"
#include "state/file_safety.hpp"
#include "state/state_file.hpp"

namespace quendari::content {

namespace {

namespace fs = std::filesystem;

// Order is preference. The lookup and the cache key both walk this list, so a candidate added here
// also takes part in the key.
constexpr std::array<std::string_view, 3> kFolderCandidates = {"pack.png", "icon.png", "shaders/pack.png"};
constexpr std::uint64_t kMaxPackArchiveBytes = 536'870'912;
constexpr std::size_t kMaxPackArchiveEntries = 100'000;
constexpr std::uint64_t kMaxIconBytes = 2'097'152;
constexpr std::uint64_t kMaxCachedThumbnailBytes = 65'536;
constexpr std::size_t kMaxPackNameBytes = 240;
constexpr std::size_t kPruneMaxFiles = 2048;

// One `pack_icons` worker at a time reads packs and writes the cache.
std::mutex pack_icon_lock;

// The byte order is fixed by shifting, so it does not depend on the host: 258 becomes 02 01
// followed by six zero bytes.
void append_u64_le(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Nanoseconds since 1970 as an unsigned 128-bit little-endian number; nothing
// before 1970.
std::optional<std::string> nanoseconds_le(const timespec& time) {
  if (time.tv_sec < 0) return std::nullopt;
  // seconds × 10⁹ + ns, split into 64-bit halves by hand.
  const std::uint64_t seconds = static_cast<std::uint64_t>(time.tv_sec);
  // Below 2^30, so its product with either 32-bit half of the seconds fits in 64 bits.
  const std::uint64_t billion = 1'000'000'000;
  // seconds < 2^63, so seconds × 10⁹ < 2^93: compute with 32-bit limbs.
  std::uint64_t low_part = (seconds & 0xFFFFFFFF) * billion;
  std::uint64_t high_part = (seconds >> 32) * billion;
  // This sum may wrap past 2^64; the wrap shows as low < low_part and is carried into high on the
  // next line. For 1'800'000'000 seconds the product is 1.8 × 10^18, still below 2^64, so high
  // stays 0.
  std::uint64_t low = low_part + (high_part << 32);
  std::uint64_t high = (high_part >> 32) + (low < low_part ? 1 : 0);
  std::uint64_t with_ns = low + static_cast<std::uint64_t>(time.tv_nsec);
  high += with_ns < low ? 1 : 0;
  std::string out;
  append_u64_le(out, with_ns);
  append_u64_le(out, high);
  return out;
}

// The name must be one path component, because it is joined to the folder name as it stands. The
// length limit counts bytes, not characters.
bool plain_pack_name(std::string_view name) {
  return !name.empty() && name.size() <= kMaxPackNameBytes && name.find_first_of("/\\") == std::string_view::npos &&
         name != "." && name != "..";
}

std::optional<std::string> read_whole(const fs::path& path, std::uint64_t limit) {
  return read_file_below(path, limit + 1);
}

std::optional<std::string> thumbnail_for(const fs::path& pack) {
  auto icon = find_pack_icon(pack);
  if (!icon) return std::nullopt;
  // 1'048'576 is 1024 × 1024, so an image that keeps both sides within 1024 also keeps within the
  // pixel limit.
  auto image = validate_preview_png(*icon, 1024, 1'048'576);
  if (!image) return std::nullopt;
  PreviewImage small = shrink_preview_image(image->width, image->height, image->rgba);
  auto png = encode_preview_png(small.width, small.height, small.rgba);
  if (!png) return std::nullopt;
  return std::move(*png);
}

std::optional<std::string> pack_image(std::string_view name, std::string_view folder, const fs::path& game_dir,
                                      const fs::path& data_dir) {
  if (!plain_pack_name(name)) return std::nullopt;
  auto pack = state::guarded_path_check(game_dir, fmt::format("{}/{}", folder, name));
  if (!pack) return std::nullopt;
  // The key names the cache file, so a changed pack looks for a different file. The old thumbnail
  // is not overwritten; it stays until pruning removes it.
  auto key = pack_icon_key(*pack);
  if (!key) return std::nullopt;
  const fs::path cache_dir = data_dir / "cache" / "pack-icons";
  const fs::path cached = cache_dir / (*key + ".png");
  struct stat info {};
  if (::stat(cached.c_str(), &info) == 0) {
    // An oversized cache file is treated as a miss and rebuilt below, whereas one of acceptable
    // size that cannot be read ends with no picture.
    if (static_cast<std::uint64_t>(info.st_size) <= kMaxCachedThumbnailBytes) {
      auto bytes = read_whole(cached, kMaxCachedThumbnailBytes);
      if (!bytes) return std::nullopt;
      return png_data_url(*bytes);
    }
  } else if (errno != ENOENT) {
    return std::nullopt;
  }
  auto png = thumbnail_for(*pack);
  if (!png) return std::nullopt;
  (void)state::write_file_atomically(cached, *png);
  // Pruning follows the write so that the new file is counted too. The answer comes from the PNG
  // in memory, so it does not depend on the file having been stored or kept.
  prune_pack_icon_cache(cache_dir);
  return png_data_url(*png);
}

}  // namespace

Result<std::string_view> pack_icon_folder(std::string_view kind) {
  if (kind == "resources") return std::string_view("resourcepacks");
  if (kind == "shaders") return std::string_view("shaderpacks");
  return fail("此分类不提供资源包图标");
}

std::optional<std::string> archive_icon_entry(const std::vector<std::string>& entry_names) {
  for (const auto& name : entry_names) {
    if (name.size() > 239) continue;
    const std::string lower = ascii_lower(name);
    // The first match in archive order wins, whatever its name. The slash count admits a pack
    // wrapped in one folder: "MyPack/pack.png" has one slash and matches, "a/b/pack.png" has two
    // and does not.
    if (lower == "pack.png" || lower == "icon.png" || lower == "shaders/pack.png" ||
        (std::count(lower.begin(), lower.end(), '/') == 1 && lower.ends_with("/pack.png"))) {
      // The original spelling is returned, not the lower-case copy, because the caller uses it to
      // look the entry up in the archive.
      return name;
    }
  }
  return std::nullopt;
}

std::optional<std::string> find_pack_icon(const fs::path& pack) {
  auto own = state::refuse_reparse_point(pack);
  if (!own) return std::nullopt;
  if (own->is_directory()) {
    for (std::string_view candidate : kFolderCandidates) {
      auto path = state::guarded_path_check(pack, candidate);
      if (!path) return std::nullopt;
      struct stat info {};
      if (::lstat(path->c_str(), &info) != 0) {
        // Only a missing candidate moves on to the next; any other failure ends the search.
        if (errno == ENOENT) continue;
        return std::nullopt;
      }
      // An oversized icon is passed over like a missing one. Once a candidate fits, its read
      // decides the result, even if the bytes later prove not to be a PNG.
      if (static_cast<std::uint64_t>(info.st_size) > kMaxIconBytes) continue;
      return read_whole(*path, kMaxIconBytes);
    }
    return std::nullopt;
  }
  if (!own->is_regular() || own->size > kMaxPackArchiveBytes) return std::nullopt;
  auto names = formats::zip_entry_names(pack, kMaxPackArchiveEntries);
  if (!names) return std::nullopt;
  auto entry = archive_icon_entry(*names);
  if (!entry) return std::nullopt;
  auto archive = formats::JarEntryReader::open(pack);
  if (!archive) return std::nullopt;
  auto size = archive->entry_size(*entry);
  if (!size || *size > kMaxIconBytes) return std::nullopt;
  // The limit is handed to the read as well, so it does not rest on the declared size alone.
  auto bytes = archive->read_entry(*entry, kMaxIconBytes);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::optional<std::string> pack_icon_key(const fs::path& pack) {
  struct stat info {};
  if (::stat(pack.c_str(), &info) != 0) return std::nullopt;
  auto modified = nanoseconds_le(info.st_mtim);
  if (!modified) return std::nullopt;
  std::string input = utf8_lossy(pack.string());
  append_u64_le(input, static_cast<std::uint64_t>(info.st_size));
  input += *modified;
  struct stat own {};
  // Rewriting pack.png in place need not change the folder's own modification time, so the icon
  // files are hashed too. lstat limits this to real directories; a link to one is keyed by its
  // target's size and time only.
  if (::lstat(pack.c_str(), &own) == 0 && S_ISDIR(own.st_mode)) {
    for (std::string_view candidate : kFolderCandidates) {
      auto path = state::guarded_path_check(pack, candidate);
      if (!path) continue;
      struct stat icon {};
      if (::stat(path->c_str(), &icon) != 0) continue;
      append_u64_le(input, static_cast<std::uint64_t>(icon.st_size));
      // An icon dated before 1970 merely leaves its time out of the key, while the same date on
      // the pack itself yields no key at all.
      if (auto time = nanoseconds_le(icon.st_mtim)) input += *time;
    }
  }
  return sha256_hex(input);
}

void prune_pack_icon_cache(const fs::path& folder) {
  struct Entry {
    fs::path path;
    std::uint64_t size;
    std::optional<timespec> modified;
  };
  std::vector<Entry> files;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
  if (!dir) return;
  // Bounds the work of one call: at most 2048 files are gathered, and the count and total below
  // cover just those.
  while (files.size() < kPruneMaxFiles) {
    const dirent* entry = ::readdir(dir.get());
    if (!entry) break;
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat own {};
    // Links are examined as links, not followed, so the next line can leave them and directories
    // out of both the totals and the removal.
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &own, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(own.st_mode) || S_ISLNK(own.st_mode)) continue;
    files.push_back({folder / entry->d_name, static_cast<std::uint64_t>(own.st_size), own.st_mtim});
  }
  std::stable_sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) {
    if (!a.modified || !b.modified) return !a.modified && b.modified;
    if (a.modified->tv_sec != b.modified->tv_sec) return a.modified->tv_sec < b.modified->tv_sec;
    return a.modified->tv_nsec < b.modified->tv_nsec;
  });
  std::size_t count = files.size();
  std::uint64_t total = 0;
  for (const auto& f : files) total += f.size;
  for (const auto& f : files) {
    // Both limits must hold before removal stops. With 257 one-byte files a single removal is
    // enough; with few files but too many bytes it goes on until the total fits.
    if (count <= kPackIconCacheMaxFiles && total <= kPackIconCacheMaxBytes) break;
    // A file that cannot be removed still counts, so the loop goes on to the next oldest.
    if (::unlink(f.path.c_str()) == 0) {
      --count;
      total -= f.size;
    }
  }
}

std::vector<std::pair<std::string, std::optional<std::string>>> read_pack_icons(const std::vector<std::string>& names,
                                                                                std::string_view folder,
                                                                                const fs::path& game_dir,
                                                                                const fs::path& data_dir) {
  std::vector<std::pair<std::string, std::optional<std::string>>> images;
  // Names are handled one after another and repeats are kept, so the answer lines up with the
  // request.
  for (const auto& name : names) images.emplace_back(name, pack_image(name, folder, game_dir, data_dir));
  return images;
}

Result<nlohmann::ordered_json> pack_icons_command(state::AppContext& ctx, const nlohmann::json& args) {
  if (!ctx.state) return fail("启动器尚未完成启动，请稍后重试。");
  // Presence is checked first because operator[] on a const JSON object requires the key to exist.
  for (const char* key : {"id", "kind", "names"}) {
    if (!args.contains(key)) return fail(state::missing_key_text("pack_icons", key));
  }
  if (!args["id"].is_string() || !args["kind"].is_string()) {
    return fail(state::invalid_args_text("id", "pack_icons", state::invalid_type_detail(args["id"], "a string")));
  }
  std::vector<std::string> names;
  try {
    // The conversion throws for a non-array and for an element that is not a string; both become
    // the same argument error.
    names = args["names"].get<std::vector<std::string>>();
  } catch (const std::exception&) {
    return fail(state::invalid_args_text("names", "pack_icons", state::invalid_type_detail(args["names"], "a sequence")));
  }
  auto folder = pack_icon_folder(args["kind"].get<std::string>());
  if (!folder) return fail(std::move(folder.error()));
  if (names.size() > kMaxPackIconNames) return fail("每次最多读取 8 个内容图标");
  auto instance = state::instance_by_id(*ctx.state, args["id"].get<std::string>());
  if (!instance) return fail(std::move(instance.error()));
  try {
    // Taken after the arguments are settled, so a refused request does not wait behind pack reads,
    // and held for the whole batch, cache writes and pruning included.
    std::lock_guard lock(pack_icon_lock);
    nlohmann::ordered_json answer = nlohmann::ordered_json::array();
    for (auto& [name, image] : read_pack_icons(names, *folder, instance->game_dir, ctx.state->data_dir)) {
      // The image starts as JSON null and is replaced only when there is one, so both keys are
      // present in each entry. Ordered JSON keeps image ahead of name.
      nlohmann::ordered_json entry = {{"image", nullptr}, {"name", name}};
      if (image) entry["image"] = *image;
      answer.push_back(std::move(entry));
    }
    return answer;
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace quendari::content
