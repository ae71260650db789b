// delete_screenshot: removes one picture from an instance's "screenshots"
// folder for good.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include <nlohmann/json.hpp>

#include "core/system_error.hpp"
#include "state/file_safety.hpp"
#include "state/state_file.hpp"
#include "worlds/management_args.hpp"
#include "worlds/management_commands.hpp"
#include "worlds/running_games.hpp"

namespace quendari::worlds {

namespace {

// Accepts a bare file name with a picture ending in any case: "b.Jpg" is lowered to "b.jpg" and
// ends with ".jpg", while "png" has no dot and fails. Both kinds of slash are refused, so the name
// can be appended to "screenshots/" and still mean a direct entry of that folder.
bool is_screenshot_name(std::string_view name) {
  if (name.empty() || name.find_first_of("/\\") != std::string_view::npos) return false;
  std::string lower(name);
  // The lambda takes unsigned char because std::tolower is undefined for negative char values,
  // which bytes of a UTF-8 name can have.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  constexpr std::array<std::string_view, 3> kPictureEndings{".png", ".jpg", ".jpeg"};
  return std::any_of(kPictureEndings.begin(), kPictureEndings.end(),
                     [&](std::string_view ending) { return lower.ends_with(ending); });
}

}  // namespace

Result<nlohmann::ordered_json> delete_screenshot_command(state::AppContext& ctx, const nlohmann::json& args) {
  auto app_state = loaded_state(ctx);
  if (!app_state) return fail(std::move(app_state.error()));
  state::AppState& st = **app_state;
  const std::string id = text_argument(args, "id");
  const std::string name = text_argument(args, "name");

  // Taken before the lookup and the running check, so both answers are obtained under the lock.
  auto held = st.operation_lock.lock();
  auto instance = state::instance_by_id(st, id);
  if (!instance) return fail(std::move(instance.error()));
  auto running = instance_game_running(st, id);
  if (!running) return fail(std::move(running.error()));
  if (*running) return fail("请先退出游戏，再删除截图。");
  if (!is_screenshot_name(name)) return fail("截图文件名无效");

  auto path = state::guarded_path_check(instance->game_dir, "screenshots/" + name);
  if (!path) return fail(std::move(path.error()));
  std::error_code ec;
  // Passing ec keeps the check from throwing; a missing entry, a directory and a failed lookup all
  // end in this message.
  if (!std::filesystem::is_regular_file(*path, ec)) return fail("截图已不存在");
  Q_TRY(state::check_tree_deletable(*path));
  if (::unlink(path->c_str()) != 0) return fail("无法删除截图：" + last_system_error());
  return nlohmann::ordered_json("截图已永久删除");
}

}  // namespace quendari::worlds
