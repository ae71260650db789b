// Taking a character's skin from the game's services, as the custom skin or
// as a new library entry.
#include <nlohmann/json.hpp>

#include "accounts/command_args.hpp"
#include "accounts/custom_skin.hpp"
#include "accounts/skin_commands.hpp"
#include "accounts/skin_library_view.hpp"
#include "accounts/skin_lookup.hpp"
#include "state/app_http_client.hpp"
#include "net/online_probe.hpp"
#include "core/unicode_trim.hpp"

namespace quendari::accounts {

SkinCommandAnswer skin_download(state::AppContext& ctx, const nlohmann::json& args) {
  auto& state = *ctx.state;
  // Taken before the lookup and held until the skin is installed, so another operation that needs
  // the lock waits for the network as well.
  auto operation = state.operation_lock.lock();
  auto skin = lookup_player_skin(state, text_arg(args, "player"));
  if (!skin) return fail(skin.error());
  Q_TRY(install_custom_skin(state, skin->png, skin->source, skin->model));
  return nullptr;
}

SkinCommandAnswer skin_library_download(state::AppContext& ctx, const nlohmann::json& args) {
  auto& state = *ctx.state;
  const std::string player = text_arg(args, "player");
  auto client = state::app_http_client(state);
  // Probed before the lock is taken, so being offline is answered without waiting for an operation
  // that is still running.
  if (!client || !net::probe_online(*client, state.timeouts.online_probe))
    return fail("当前离线。只可启动或管理已有实例；连接网络后重试。");
  auto operation = state.operation_lock.lock();
  auto library = load_skin_library(state);
  if (!library) return fail(library.error());
  // add_library_skin enforces the same limit, but asking here spares a full library the lookup.
  if (library->skins.size() >= kSkinLibraryLimit) return fail("皮肤库已满，请先移除不再使用的皮肤。");
  auto skin = lookup_player_skin(state, player);
  if (!skin) return fail(skin.error());
  // The player name becomes the skin's name and so has to pass check_skin_name: at most 40
  // characters and no control characters. The call also saves the library, so the view below
  // already contains the new skin.
  auto id = add_library_skin(state, *library, skin->png, trim_unicode_whitespace(player), skin->source,
                             skin->model);
  if (!id) return fail(id.error());
  nlohmann::json view = skin_library_view(state, *library);
  view["added_id"] = *id;
  return view;
}

}  // namespace quendari::accounts
