/*
 * Turns a skin library into the JSON sent to the launcher's front, and checks against the account
 * list in the config whether an account may wear a library skin. The view goes to disk for each
 * skin, while the account check reads only the locked config. They share no state and need no
 * order between them.
 */
#include "accounts/skin_library_view.hpp"

#include "accounts/account_list.hpp"
#include "accounts/skin_commands.hpp"
#include "accounts/skin_png_check.hpp"

namespace quendari::accounts {

nlohmann::json skin_library_view(const state::AppState& state, const SkinLibrary& library) {
  nlohmann::json skins = nlohmann::json::array();
  for (const auto& skin : library.skins) {
    // Images are checked at every view: a file changed by hand shows as missing.
    nlohmann::json image = nullptr;
    // No path, an unreadable file or a refused image each leave null, so one bad skin does not
    // fail the whole view.
    if (auto path = library_skin_path(state, skin.id))
      if (auto bytes = read_skin_file(*path))
        if (auto checked = check_skin_png(*bytes)) image = png_data_url(*checked);
    skins.push_back({{"created_at", skin.created_at},
                     {"id", skin.id},
                     {"image", std::move(image)},
                     {"model", skin.model},
                     {"name", skin.name},
                     {"source", skin.source}});
  }
  // Started as an object because a default json is null: a library without assignments answers {}.
  nlohmann::json assignments = nlohmann::json::object();
  for (const auto& [account, skin] : library.assignments) assignments[account] = skin;
  return {{"assignments", std::move(assignments)}, {"limit", kSkinLibraryLimit}, {"skins", std::move(skins)}};
}

Status require_offline_account(state::AppState& state, std::string_view account_id) {
  auto config = state.config.lock();
  if (!config) return fail("读取玩家账号失败");
  for (const auto& account : (**config).accounts) {
    if (account.id != account_id) continue;
    if (account.kind != kKindOffline) return fail("此账号的皮肤由认证服务管理，请前往对应皮肤站修改。");
    return ok();
  }
  return fail("账号已移除，请重新选择。");
}

}  // namespace quendari::accounts
