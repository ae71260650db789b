// schematic_list: the instance's structure files with what a preview of each
// may cost on this machine, from the listing and metadata alone.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/unicode_lower.hpp"
#include "core/digest_hex.hpp"
#include "core/system_error.hpp"
#include "core/utf8.hpp"
#include "schematics/schematic_commands.hpp"
#include "schematics/schematic_files.hpp"
#include "state/file_safety.hpp"

namespace quendari::schematics {

using nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxListed = 4'096;

// The sort key stays outside the item, so it does not end up in the answer.
struct Listed {
  std::string sort_key;
  ordered_json item;
};

// SHA-256 of the name, the size (8 bytes) and, from 1970 on, the modification
// time in nanoseconds (16 bytes), all least significant byte first.
std::string file_state_signature(std::string_view name, std::uint64_t size, const timespec& modified) {
  std::string input(name);
  for (int i = 0; i < 8; ++i) input.push_back(static_cast<char>(size >> (8 * i) & 0xFF));
  // Earlier times add no bytes, because the unsigned cast would turn a negative count into a huge
  // one. The 128-bit type keeps the multiplication from overflowing for distant dates.
  if (modified.tv_sec >= 0) {
    __extension__ using Nanos = unsigned __int128;
    const Nanos nanos = static_cast<Nanos>(modified.tv_sec) * 1'000'000'000u + static_cast<unsigned>(modified.tv_nsec);
    for (int i = 0; i < 16; ++i) input.push_back(static_cast<char>(static_cast<std::uint64_t>(nanos >> (8 * i)) & 0xFF));
  }
  return sha256_hex(input);
}

ordered_json list_item(std::string_view name, std::string_view kind, const struct stat& info, const PreviewLimits& limits) {
  const auto size = static_cast<std::uint64_t>(info.st_size);
  ordered_json reason = nullptr;
  // The preview limit is tested first, so a file above both limits gets the stricter reason. For
  // 8,388,609 bytes an 8 MiB limit gives the first message, while a 16 MiB limit gives the second
  // and leaves the file previewable.
  if (size > limits.input_bytes) {
    reason = fmt::format("文件超过本机当前 {} MB 详细预览限制，只提供文件管理。", limits.input_bytes / 1'048'576);
  } else if (size > kThumbnailMaxBytes) {
    reason = "文件较大，省略缩略图；可按需打开详细查看。";
  } else if (size == 0) {
    reason = "文件为空，无法生成预览。";
  }
  // Whole milliseconds: 1,700,000,000 s and 123,456,789 ns give 1,700,000,000,123. Times before
  // 1970 are reported as 0.
  const std::int64_t millis = info.st_mtim.tv_sec < 0 ? 0 : info.st_mtim.tv_sec * 1000 + info.st_mtim.tv_nsec / 1'000'000;
  ordered_json item = ordered_json::object();
  item["name"] = name;
  item["bytes"] = size;
  item["modified"] = millis;
  item["format"] = kind;
  item["signature"] = file_state_signature(name, size, info.st_mtim);
  item["previewable"] = size >= 1 && size <= limits.input_bytes;
  item["reason"] = std::move(reason);
  return item;
}

Result<ordered_json> list_items(const fs::path& game_dir, const PreviewLimits& limits) {
  auto folder = ensure_schematics_folder(game_dir, false);
  if (!folder) return fail(std::move(folder.error()));
  ordered_json items = ordered_json::array();
  DIR* stream = ::opendir(folder->c_str());
  if (!stream) {
    // A folder that does not exist yet is an empty library and no failure.
    if (errno == ENOENT) return items;
    return fail(last_system_error());
  }
  std::vector<Listed> listed;
  for (;;) {
    // readdir returns null both at the end and on failure, and errno alone tells them apart, so it
    // is cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (!entry) {
      // Saved first, because closedir may change errno.
      const int error = errno;
      ::closedir(stream);
      if (error != 0) return fail(system_error_text(error));
      break;
    }
    // Points into the entry, which the next readdir may overwrite; what is kept in `listed` is
    // copied within this round.
    const std::string_view name = entry->d_name;
    // A name that is not valid UTF-8 could not be written out as JSON text, so it is left out.
    if (name == "." || name == ".." || !is_valid_utf8(name)) continue;
    const auto kind = schematic_kind(name);
    if (!kind) continue;
    struct stat info {};
    // Links, folders and special files are no schematics (and a FIFO would
    // block whoever opened it).
    if (::fstatat(::dirfd(stream), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    // Tested before adding, so 4,096 files are accepted and one more fails the listing as a whole.
    if (listed.size() == kMaxListed) {
      ::closedir(stream);
      return fail("原理图超过 4096 个，请先在文件夹中整理后再打开。");
    }
    listed.push_back({unicode_lower(name), list_item(name, *kind, info, limits)});
  }
  // Names that differ in case alone have equal keys and stay in the order the directory gave them.
  std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) { return a.sort_key < b.sort_key; });
  for (auto& entry : listed) items.push_back(std::move(entry.item));
  return items;
}

ordered_json limits_value(const PreviewLimits& limits) {
  ordered_json value = ordered_json::object();
  value["max_file_bytes"] = kMaxImportFileBytes;
  value["max_preview_bytes"] = limits.input_bytes;
  value["max_volume"] = limits.max_volume;
  value["max_blocks"] = limits.max_blocks;
  value["max_faces"] = limits.max_faces;
  value["thumbnail_max_volume"] = kThumbnailMaxVolume;
  value["thumbnail_max_bytes"] = kThumbnailMaxBytes;
  return value;
}

}  // namespace

// Unlike import and delete, this command is not stopped by a running game; the state is passed on
// as `running`. A state that cannot be read does fail it.
Result<ordered_json> schematic_list_command(state::AppContext& ctx, const nlohmann::json& args) {
  auto found = command_instance(ctx, args);
  if (!found) return fail(std::move(found.error()));
  const state::Instance* instance = &found->instance;
  auto running = state::game_running(*found->state, instance->id, "无法读取游戏状态");
  if (!running) return fail(std::move(running.error()));
  auto folder = ensure_schematics_folder(instance->game_dir, false);
  if (!folder) return fail(std::move(folder.error()));

  auto items = list_items(instance->game_dir, preview_limits_for_machine());
  if (!items) return fail(std::move(items.error()));
  ordered_json answer = ordered_json::object();
  answer["items"] = std::move(*items);
  answer["running"] = *running;
  answer["folder"] = state::display_path(*folder);
  answer["limits"] = limits_value(preview_limits_for_machine());
  return answer;
}

}  // namespace quendari::schematics
