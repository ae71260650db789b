/*
 * Builds the JSON answer that describes one instance's mods, shader packs, resource packs or
 * screenshots. list_instance_content first works out which loaders the instance has, because that
 * decides which shader settings file to read. The active packs found in options.txt and in the
 * shader settings go into Switches, and list_folder uses it to mark entries while it scans the
 * folder. The operation lock is held from the first lookup to the finished answer, so a toggle,
 * which takes the same lock, cannot change files halfway through.
 */
#include "content/content_folder_commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>

#include <nlohmann/json.hpp>

#include "content/active_packs.hpp"
#include "content/content_paths.hpp"
#include "content/content_support.hpp"
#include "content/option_files.hpp"
#include "core/unicode_lower.hpp"
#include "content/video_settings.hpp"
#include "core/system_error.hpp"
#include "core/utf8.hpp"
#include "state/file_safety.hpp"
#include "state/folder_entries.hpp"
#include "state/state_file.hpp"

namespace quendari::content {

namespace {

struct Entry {
  // sort_key is the lower-cased name; it drives the suffix tests as well as the sort, so it must
  // be set before either.
  std::string name;
  std::string sort_key;
  std::uint64_t size = 0;
  bool enabled = false;
  std::uint64_t modified = 0;
};

// `lower` must already be lower-cased, since the suffixes are compared exactly. Folders count as
// shader and resource packs because these may be unpacked. A kind not named here falls through to
// the image suffixes, so the caller has to check the kind.
bool listed_kind(std::string_view kind, const std::string& lower, bool is_directory) {
  if (kind == "mods") return lower.ends_with(".jar") || lower.ends_with(".jar.disabled");
  if (kind == "shaders" || kind == "resources") return is_directory || lower.ends_with(".zip");
  return lower.ends_with(".png") || lower.ends_with(".jpg") || lower.ends_with(".jpeg");
}

// Saturates instead of wrapping: times before 1970 become 0, and a product or sum that is too
// large becomes the maximum. For 1700000000 s and 250000000 ns the result is 1700000000000 + 250 =
// 1700000000250.
std::uint64_t modified_millis(const struct stat& info) {
  if (info.st_mtim.tv_sec < 0) return 0;
  const auto seconds = static_cast<std::uint64_t>(info.st_mtim.tv_sec);
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  if (seconds > kMax / 1000) return kMax;
  const std::uint64_t millis = seconds * 1000;
  const auto extra = static_cast<std::uint64_t>(info.st_mtim.tv_nsec / 1'000'000);
  return millis > kMax - extra ? kMax : millis + extra;
}

struct Switches {
  std::string_view kind;
  std::string shader;
  std::vector<std::string> resources;

  bool enabled(const std::string& name, const std::string& lower) const {
    if (kind == "mods") return !lower.ends_with(".disabled");
    // Shader packs are matched by exact name, so case matters here, unlike in the suffix tests.
    if (kind == "shaders") return name == shader;
    if (kind == "resources") return resource_pack_listed(resources, name);
    return true;
  }
};

// At most kListingMaxEntries entries are looked at, listed or not.
Result<std::vector<Entry>> list_folder(const std::filesystem::path& folder, const Switches& switches) {
  std::vector<Entry> entries;
  struct stat followed {};
  // A missing folder is an empty listing, not an error.
  if (::stat(folder.c_str(), &followed) != 0 || !S_ISDIR(followed.st_mode)) return entries;
  Q_TRY(state::for_each_folder_entry(folder, kListingMaxEntries, [&](int folder_fd, std::string_view raw) -> Status {
    if (raw.starts_with('.')) return ok();
    struct stat own {};
    // Looked up relative to the open folder and without following links, so a link itself is seen
    // and skipped below.
    if (::fstatat(folder_fd, std::string(raw).c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) return fail(last_system_error());
    if (S_ISLNK(own.st_mode)) return ok();
    Entry entry;
    entry.name = utf8_lossy(raw);
    entry.sort_key = unicode_lower(entry.name);
    const bool is_directory = S_ISDIR(own.st_mode);
    if (!listed_kind(switches.kind, entry.sort_key, is_directory)) return ok();
    entry.size = is_directory ? 0 : static_cast<std::uint64_t>(own.st_size);
    entry.enabled = switches.enabled(entry.name, entry.sort_key);
    entry.modified = modified_millis(own);
    entries.push_back(std::move(entry));
    return ok();
  }));
  // Stable, so names that differ in case alone, such as A.zip and a.zip, keep the order in which
  // the folder gave them.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.sort_key < b.sort_key; });
  return entries;
}

}  // namespace

Result<nlohmann::ordered_json> list_instance_content(state::AppState& state, std::string_view instance_id,
                                                     std::string_view kind) {
  auto holder = state.operation_lock.lock();
  auto instance = state::instance_by_id(state, instance_id);
  if (!instance) return fail(std::move(instance.error()));
  auto support = detect_content_support(state, *instance);
  if (!support) return fail(std::move(support.error()));
  auto folder_name = content_folder(kind);
  if (!folder_name) return fail(std::move(folder_name.error()));
  const std::filesystem::path game_dir(instance->game_dir);
  auto folder = state::confine_relative_path(game_dir, *folder_name);
  if (!folder) return fail(std::move(folder.error()));

  Switches switches{kind, {}, {}};
  // Read once and used twice: for the active resource packs here and for the video settings below.
  auto options = read_config_text(game_dir, "options.txt");
  if (!options) return fail(std::move(options.error()));
  switches.resources = active_resource_packs(*options);
  auto shader_settings = read_config_text(game_dir, shader_settings_file(support->iris));
  if (!shader_settings) return fail(std::move(shader_settings.error()));
  switches.shader = active_shader_pack(*shader_settings, support->iris);

  auto entries = list_folder(*folder, switches);
  if (!entries) return fail(std::move(entries.error()));
  const Video video = video_from_options_text(*options, support->simulation_distance);
  // A running game is reported in the answer and does not stop the listing, whereas toggle_content
  // refuses it.
  auto running = state::game_running(state, instance->id, "读取运行状态失败");
  if (!running) return fail(std::move(running.error()));

  nlohmann::ordered_json answer;
  answer["mods"] = support->mod_loader;
  answer["shaders"] = support->shaders;
  answer["simulation"] = support->simulation_distance;
  answer["version"] = support->game_version;
  answer["items"] = nlohmann::ordered_json::array();
  for (const auto& entry : *entries) {
    nlohmann::ordered_json item;
    item["name"] = entry.name;
    item["size"] = entry.size;
    item["enabled"] = entry.enabled;
    item["modified"] = entry.modified;
    answer["items"].push_back(std::move(item));
  }
  answer["video"] = video_to_value(video);
  answer["running"] = *running;
  return answer;
}

}  // namespace quendari::content
