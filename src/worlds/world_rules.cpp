// save_world_rules: changes the values of existing game rules in a save that
// allows cheats, all or nothing.
#include <string>

#include <nlohmann/json.hpp>

#include "formats/level_dat.hpp"
#include "state/command_rejections.hpp"
#include "worlds/level_dat_write.hpp"
#include "worlds/management_args.hpp"
#include "worlds/management_commands.hpp"
#include "worlds/rule_change.hpp"
#include "worlds/running_games.hpp"
#include "worlds/save_folder.hpp"

namespace quendari::worlds {

using formats::NbtValue;

namespace {

constexpr std::size_t kMaxRuleChanges = 256;

// Every value must be a JSON text; anything else is the caller's mistake,
// refused like any other malformed argument before a lock is taken.
Status check_change_texts(const nlohmann::json& changes) {
  for (const auto& [name, value] : changes.items()) {
    if (!value.is_string()) {
      return fail(state::invalid_args_text("changes", "save_world_rules", state::invalid_type_detail(value, "a string")));
    }
  }
  return ok();
}

// Applies the changes to the tree in memory, in ascending byte order of the
// rule names (the order of the JSON object); the first failure decides.
Status apply_changes(NbtValue& data, const nlohmann::json& changes) {
  if (!world_allows_commands(data)) return fail("此世界未开启允许作弊，禁止修改 level.dat。");
  if (changes.size() > kMaxRuleChanges) return fail("一次修改的规则过多");
  NbtValue* rules = formats::nbt_get(data, "GameRules");
  if (!rules) rules = formats::nbt_get(data, "game_rules");
  if (!rules) return fail("存档没有可编辑的游戏规则");
  if (!rules->get_if<formats::NbtCompound>()) return fail("游戏规则格式无效");
  for (const auto& [name, value] : changes.items()) {
    if (name == "allowCommands" || name == "allow_commands") return fail("禁止修改是否允许作弊");
    NbtValue* rule = formats::nbt_get(*rules, name);
    if (!rule) return fail("只能修改此存档已有的规则");
    Q_TRY(apply_rule_change(*rule, value.get_ref<const std::string&>()));
  }
  return ok();
}

}  // namespace

Result<nlohmann::ordered_json> save_world_rules_command(state::AppContext& ctx, const nlohmann::json& args) {
  auto app_state = loaded_state(ctx);
  if (!app_state) return fail(std::move(app_state.error()));
  state::AppState& st = **app_state;
  const std::string id = text_argument(args, "id");
  const std::string name = text_argument(args, "name");
  const nlohmann::json& changes = args.at("changes");
  Q_TRY(check_change_texts(changes));

  auto held = st.operation_lock.lock();
  auto save = resolve_save_folder(st, id, name);
  if (!save) return fail(std::move(save.error()));
  auto save_lock = lock_save_outside_game(st, id, *save);
  if (!save_lock) return fail(std::move(save_lock.error()));

  const auto level_path = *save / "level.dat";
  auto level = formats::read_level_dat(level_path);
  if (!level) return fail(std::move(level.error()));
  NbtValue* data = formats::nbt_get(level->value, "Data");
  Q_TRY(apply_changes(data ? *data : level->value, changes));
  Q_TRY(write_level_dat(level_path, *level));
  return nlohmann::ordered_json(nullptr);
}

}  // namespace quendari::worlds
