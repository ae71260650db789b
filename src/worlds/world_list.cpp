// list_worlds: the saves of an instance with their name, icon, last play,
// cheats and game rules, newest first.
#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/utf8.hpp"
#include "formats/level_dat.hpp"
#include "state/file_safety.hpp"
#include "state/state_file.hpp"
#include "worlds/management_args.hpp"
#include "worlds/management_commands.hpp"
#include "worlds/parallel_for.hpp"
#include "worlds/save_folder.hpp"
#include "worlds/world_icon.hpp"

namespace quendari::worlds {

namespace fs = std::filesystem;
using formats::NbtValue;

namespace {

// Folder entries examined per listing, saves or not.
constexpr std::size_t kSaveEntriesExamined = 500;

// Returns raw names in the order the system gives them. "." and ".." do not use up the limit,
// everything else does. A folder that cannot be opened gives an empty list, so an instance without
// a saves folder lists no worlds instead of failing.
std::vector<std::string> folder_names(const fs::path& folder, std::size_t limit) {
  std::vector<std::string> names;
  DIR* stream = ::opendir(folder.c_str());
  if (!stream) return names;
  while (names.size() < limit) {
    const dirent* entry = ::readdir(stream);
    if (!entry) break;
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  ::closedir(stream);
  return names;
}

// A rule as the page shows it; other kinds (Short, Long, Float, compounds...)
// are not listed.
std::optional<std::string> rule_text(const NbtValue& value) {
  if (const auto* text = value.get_if<std::string>()) return utf8_lossy(*text);
  if (const auto* number = value.get_if<std::int32_t>()) return std::to_string(*number);
  // Any nonzero byte is true, so a stored 7 shows as "true".
  if (const auto* flag = value.get_if<std::int8_t>()) return std::string(*flag == 0 ? "false" : "true");
  return std::nullopt;
}

// Built directly in the answer's own form, members in ascending name order:
// a listing holds thousands of rules, and every intermediate copy shows.
nlohmann::ordered_json rules_of(const NbtValue& data) {
  nlohmann::ordered_json rules = nlohmann::ordered_json::array();
  // GameRules decides when present, even when it is not a compound.
  const NbtValue* compound = formats::nbt_get(data, "GameRules");
  if (!compound) compound = formats::nbt_get(data, "game_rules");
  const auto* entries = compound ? compound->get_if<formats::NbtCompound>() : nullptr;
  // No rules at all and a GameRules of another type both end here, with an empty array.
  if (!entries) return rules;
  for (const auto& entry : entries->entries) {
    auto text = rule_text(entry.value);
    if (!text) continue;
    // The kind follows from the text and not from the stored type: the byte 0 and the string
    // "false" both give "bool", while every other text, even "hello", is labelled "number".
    const bool flag = *text == "true" || *text == "false";
    nlohmann::ordered_json rule = nlohmann::ordered_json::object();
    rule["key"] = utf8_lossy(entry.name);
    rule["kind"] = flag ? "bool" : "number";
    rule["value"] = std::move(*text);
    rules.push_back(std::move(rule));
  }
  return rules;
}

// The time is kept beside the finished JSON so that sorting need not read it back out of the
// entry.
struct Listed {
  std::int64_t last_played = 0;
  nlohmann::ordered_json entry;
};

// Starts from defaults that stay in place when a fact is missing or has another type: the folder
// name, no commands, time 0 and no rules. An unreadable level.dat is no failure here; the entry
// keeps the defaults and carries the message in "error", so one damaged save does not hide the
// others.
Listed world_entry(const std::string& folder, const fs::path& save, std::optional<std::string> icon) {
  std::string name = folder;
  bool allow_commands = false;
  std::int64_t last_played = 0;
  nlohmann::ordered_json rules = nlohmann::ordered_json::array();
  nlohmann::ordered_json error = nullptr;
  auto level = formats::read_level_dat(save / "level.dat");
  if (level) {
    const NbtValue& data = level_data_compound(level->value);
    if (const auto* stored = formats::nbt_get(data, "LevelName"); stored && stored->get_if<std::string>()) {
      name = utf8_lossy(*stored->get_if<std::string>());
    }
    allow_commands = world_allows_commands(data);
    // Only a Long is taken. An Int leaves 0, and the save then sorts like one without LastPlayed.
    if (const auto* played = formats::nbt_get(data, "LastPlayed"); played && played->get_if<std::int64_t>()) {
      last_played = *played->get_if<std::int64_t>();
    }
    rules = rules_of(data);
  } else {
    error = level.error();
  }
  // ordered_json keeps insertion order, so the order of these assignments is the order of the
  // members in the answer.
  nlohmann::ordered_json entry = nlohmann::ordered_json::object();
  entry["allow_commands"] = allow_commands;
  entry["error"] = std::move(error);
  entry["folder"] = folder;
  entry["icon"] = icon ? nlohmann::ordered_json(std::move(*icon)) : nlohmann::ordered_json(nullptr);
  entry["last_played"] = last_played;
  entry["name"] = std::move(name);
  entry["rules"] = std::move(rules);
  return {last_played, std::move(entry)};
}

}  // namespace

Result<nlohmann::ordered_json> list_worlds_command(state::AppContext& ctx, const nlohmann::json& args) {
  auto app_state = loaded_state(ctx);
  if (!app_state) return fail(std::move(app_state.error()));
  state::AppState& st = **app_state;
  const std::string id = text_argument(args, "id");

  auto instance = state::instance_by_id(st, id);
  if (!instance) return fail(std::move(instance.error()));
  auto saves = state::confine_relative_path(instance->game_dir, "saves");
  if (!saves) return fail(std::move(saves.error()));

  const auto names = folder_names(*saves, kSaveEntriesExamined);
  // One slot per examined entry, filled in any order, read in listing order.
  std::vector<std::optional<Result<Listed>>> slots(names.size());
  // The slots are sized beforehand and call i writes to slot i alone, so no two calls touch the
  // same element. All calls must have finished before the loop below reads the slots.
  for_each_in_parallel(names.size(), [&](std::size_t i) {
    const std::string folder = utf8_lossy(names[i]);
    // Plain files, folders without level.dat and unusable names are no saves.
    auto save = resolve_save_folder(st, id, folder);
    if (!save) return;
    auto icon_file = state::confine_relative_path(*save, "icon.png");
    if (!icon_file) {
      // An error in the slot fails the listing later, unlike the empty slot left by the return
      // above, which is merely skipped.
      slots[i] = fail(std::move(icon_file.error()));
      return;
    }
    slots[i] = world_entry(folder, *save, world_icon_data(*icon_file));
  });
  std::vector<Listed> listed;
  for (auto& slot : slots) {
    if (!slot) continue;
    // One failed slot ends the entire listing. Slots are read in listing order, so among several
    // errors the first in that order is reported, whichever call finished first.
    if (!*slot) return fail(std::move(slot->error()));
    listed.push_back(std::move(**slot));
  }
  // Must be stable so that equal times keep their listing order: times 5, 0, 5, 9 become 9, 5, 5,
  // 0 with the two fives in their former order.
  std::stable_sort(listed.begin(), listed.end(),
                   [](const Listed& a, const Listed& b) { return a.last_played > b.last_played; });

  nlohmann::ordered_json answer = nlohmann::ordered_json::array();
  for (auto& item : listed) answer.push_back(std::move(item.entry));
  return answer;
}

}  // namespace quendari::worlds
