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
#include "worlds/save_folder.hpp"
#include "worlds/world_icon.hpp"

namespace quendari::worlds {

namespace fs = std::filesystem;
using formats::NbtValue;

namespace {

// Folder entries examined per listing, saves or not.
constexpr std::size_t kSaveEntriesExamined = 500;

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
  if (const auto* flag = value.get_if<std::int8_t>()) return std::string(*flag == 0 ? "false" : "true");
  return std::nullopt;
}

nlohmann::json rules_of(const NbtValue& data) {
  nlohmann::json rules = nlohmann::json::array();
  // GameRules decides when present, even when it is not a compound.
  const NbtValue* compound = formats::nbt_get(data, "GameRules");
  if (!compound) compound = formats::nbt_get(data, "game_rules");
  const auto* entries = compound ? compound->get_if<formats::NbtCompound>() : nullptr;
  if (!entries) return rules;
  for (const auto& entry : entries->entries) {
    auto text = rule_text(entry.value);
    if (!text) continue;
    const bool flag = *text == "true" || *text == "false";
    rules.push_back({{"key", utf8_lossy(entry.name)}, {"kind", flag ? "bool" : "number"}, {"value", *text}});
  }
  return rules;
}

nlohmann::json world_entry(const std::string& folder, const fs::path& save, std::optional<std::string> icon) {
  nlohmann::json entry{{"folder", folder},         {"name", folder},           {"allow_commands", false},
                       {"last_played", std::int64_t{0}}, {"rules", nlohmann::json::array()}, {"error", nullptr}};
  entry["icon"] = icon ? nlohmann::json(std::move(*icon)) : nlohmann::json(nullptr);
  auto level = formats::read_level_dat(save / "level.dat");
  if (!level) {
    entry["error"] = level.error();
    return entry;
  }
  const NbtValue& data = level_data_compound(level->value);
  if (const auto* name = formats::nbt_get(data, "LevelName"); name && name->get_if<std::string>()) {
    entry["name"] = utf8_lossy(*name->get_if<std::string>());
  }
  entry["allow_commands"] = world_allows_commands(data);
  if (const auto* played = formats::nbt_get(data, "LastPlayed"); played && played->get_if<std::int64_t>()) {
    entry["last_played"] = *played->get_if<std::int64_t>();
  }
  entry["rules"] = rules_of(data);
  return entry;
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

  struct Listed {
    std::int64_t last_played;
    nlohmann::json entry;
  };
  std::vector<Listed> listed;
  for (const auto& raw_name : folder_names(*saves, kSaveEntriesExamined)) {
    const std::string folder = utf8_lossy(raw_name);
    // Plain files, folders without level.dat and unusable names are no saves.
    auto save = resolve_save_folder(st, id, folder);
    if (!save) continue;
    auto icon_file = state::confine_relative_path(*save, "icon.png");
    if (!icon_file) return fail(std::move(icon_file.error()));
    auto entry = world_entry(folder, *save, world_icon_data(*icon_file));
    const auto last_played = entry["last_played"].get<std::int64_t>();
    listed.push_back({last_played, std::move(entry)});
  }
  std::stable_sort(listed.begin(), listed.end(),
                   [](const Listed& a, const Listed& b) { return a.last_played > b.last_played; });

  nlohmann::ordered_json answer = nlohmann::ordered_json::array();
  for (auto& item : listed) answer.push_back(nlohmann::ordered_json(std::move(item.entry)));
  return answer;
}

}  // namespace quendari::worlds
