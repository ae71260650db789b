/*
 * Stores background pictures under names derived from their content and hands them back as data
 * URLs. An import checks the picture, collects the identifiers still in use, surveys the folder,
 * removes the oldest unused pictures until the new one fits, and then writes it.
 * `theme_background_import` lets one import at a time into `import_locked`, because the space
 * counted by the survey must still hold when the file is written. Reading a picture takes no
 * permit.
 */
#include "themes/page_backgrounds.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <set>

#include "core/base64.hpp"
#include "core/digest_hex.hpp"
#include "core/system_error.hpp"
#include "formats/file_reading.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/file_safety.hpp"
#include "state/folder_entries.hpp"
#include "themes/jpeg_frame.hpp"
#include "themes/theme_library.hpp"
#include "themes/theme_validation.hpp"

namespace quendari::themes {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kJpegPrefix = "data:image/jpeg;base64,";
// Slightly looser than the byte limit: 262144 bytes need 349528 characters, while 360000 can
// decode to 270000 bytes, so the decoded size is checked again.
constexpr std::size_t kMaxBase64Chars = 360000;
constexpr std::size_t kMaxKeepAssets = 10;
constexpr std::size_t kMaxPictureBytes = 262144;
constexpr const char* kPictureLost = "背景图片已丢失，请重新上传。";

struct Candidate {
  fs::path path;
  std::uint64_t size = 0;
  struct timespec modified {};
};

// Every identifier still in use: the kept ones, the new one and the library's.
std::set<std::string> referenced(const std::vector<std::string>& keep_assets, const std::string& id,
                                 const Library& library) {
  // Starting with the new identifier keeps an already stored copy of the same picture from being
  // removed to make room for itself.
  std::set<std::string> ids{id};
  for (const auto& kept : keep_assets)
    if (is_valid_asset_id(kept)) ids.insert(kept);
  for (const auto& theme : library.themes)
    if (theme.contains("backgrounds"))
      for (const auto& [page, entry] : theme["backgrounds"].items())
        if (entry.contains("image") && entry["image"].is_string()) ids.insert(entry["image"].get<std::string>());
  return ids;
}

// The folder's regular files: their total size and the unreferenced pictures.
Result<std::uint64_t> survey(const fs::path& folder, const std::set<std::string>& keep, std::vector<Candidate>& out) {
  std::uint64_t total = 0;
  auto walked = state::for_each_folder_entry(
      folder, std::numeric_limits<std::size_t>::max(), [&](int folder_fd, std::string_view entry) -> Status {
        const std::string name(entry);
        struct stat st {};
        if (::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(last_system_error());
        if (!S_ISREG(st.st_mode)) return ok();  // folders and links are not ours to count or remove
        // Counts every regular file, not just pictures, so a foreign file uses up space that
        // removal cannot win back.
        total += static_cast<std::uint64_t>(st.st_size);
        // Strips the ending repeatedly and also accepts a name without it, so `<id>`, `<id>.jpg`
        // and `<id>.jpg.jpg` are all matched against the same identifier.
        std::string stem = name;
        while (stem.ends_with(".jpg")) stem.resize(stem.size() - 4);
        if (is_valid_asset_id(stem) && !keep.contains(stem))
          out.push_back({folder / name, static_cast<std::uint64_t>(st.st_size), st.st_mtim});
        return ok();
      });
  if (!walked) return fail(walked.error());
  return total;
}

// Compares nanoseconds only when the seconds are equal; files with identical times count as
// equivalent, as `std::sort` requires.
bool older(const Candidate& a, const Candidate& b) {
  if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec < b.modified.tv_sec;
  return a.modified.tv_nsec < b.modified.tv_nsec;
}

Result<std::string> import_locked(const fs::path& data_dir, const std::string& image,
                                  const std::vector<std::string>& keep_assets) {
  if (!std::string_view(image).starts_with(kJpegPrefix)) return fail("背景图片须先转换为 JPEG");
  const std::string_view text = std::string_view(image).substr(kJpegPrefix.size());
  // Measured before decoding, so oversized text costs no decoding work.
  if (text.size() > kMaxBase64Chars || keep_assets.size() > kMaxKeepAssets) return fail("背景图片过大，请选择较小图片。");
  auto bytes = base64_decode_canonical(text);
  if (!bytes) return fail("背景图片数据无效");
  auto frame = jpeg_frame(*bytes);
  if (!frame) return fail("背景 JPEG 格式无效");
  if (bytes->size() > kMaxPictureBytes || frame->height < 1 || frame->height > 1200 || frame->width < 1 ||
      frame->width > 1600)
    return fail("背景图片最多 1600×1200 像素、256 KB，请重新选择。");
  // Equal bytes give an equal name, which is how a repeated import finds its stored file.
  const std::string id = "bg-" + sha256_hex(*bytes);
  const fs::path folder = backgrounds_folder(data_dir);
  const fs::path target = folder / (id + ".jpg");
  auto library = load_theme_library(data_dir);
  if (!library) return fail(library.error());
  const auto keep = referenced(keep_assets, id, *library);
  std::error_code error;
  // Must come before the survey, which walks this folder; a folder that already exists is no
  // error.
  fs::create_directories(folder, error);
  if (error) return fail(system_error_text(error.value()));
  std::vector<Candidate> candidates;
  auto total = survey(folder, keep, candidates);
  if (!total) return fail(total.error());
  std::sort(candidates.begin(), candidates.end(), older);
  const std::uint64_t size = bytes->size();
  for (const auto& candidate : candidates) {
    // Tested before each removal, so no more files go than needed. If an unlink fails, the total
    // stays unchanged and the next candidate is tried. The `min` keeps the unsigned total from
    // wrapping below zero.
    if (size + *total <= kBackgroundFolderLimit) break;
    // unlink removes a link itself, never what it points to.
    if (::unlink(candidate.path.c_str()) == 0) *total -= std::min(*total, candidate.size);
  }
  // Only a regular file is the stored picture; a link or folder of its name
  // is replaced (or refused) by the write.
  struct stat st {};
  // Comes before the space check, so a picture already stored can be imported again even when the
  // folder is full.
  if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return id;
  // Reached with too little space only after every candidate has been tried.
  if (size + *total > kBackgroundFolderLimit) return fail("背景素材空间已满，请先移除不再使用的自定义主题。");
  if (auto written = state::write_file_atomically(target, *bytes); !written) return fail(written.error());
  return id;
}

}  // namespace

fs::path backgrounds_folder(const fs::path& data_dir) { return data_dir / "themes" / "backgrounds"; }

Result<std::string> theme_background_import(const fs::path& data_dir, const std::string& image,
                                            const std::vector<std::string>& keep_assets) {
  // Allocated once and never deleted, so no destructor runs for it at exit. The permit below is a
  // local and lasts until the import has returned.
  static auto* one_at_a_time = new runtime::FifoSemaphore(1);
  auto permit = one_at_a_time->acquire();
  return import_locked(data_dir, image, keep_assets);
}

Result<std::string> theme_background_image(const fs::path& data_dir, const std::string& id) {
  // The identifier becomes part of a path, so it is checked before the path is built.
  if (!is_valid_asset_id(id)) return fail("背景素材标识无效");
  const fs::path path = backgrounds_folder(data_dir) / (id + ".jpg");
  // A link or a folder named like a picture is no picture; what a link points
  // to is never handed out.
  auto file = formats::open_regular_file(path);
  if (!file) return fail(kPictureLost);
  if (file->size > kMaxPictureBytes) return fail("背景图片缓存无效");
  // Asks for one byte more than allowed, so a file that has grown since its size was taken is
  // noticed below.
  auto bytes = formats::read_up_to(*file, 0, kMaxPictureBytes + 1);
  if (!bytes) return fail(kPictureLost);
  if (bytes->size() > kMaxPictureBytes) return fail("背景图片缓存无效");
  return std::string(kJpegPrefix) + base64_encode(*bytes);
}

}  // namespace quendari::themes
