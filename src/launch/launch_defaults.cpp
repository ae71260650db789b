#include "launch/launch_defaults.hpp"

#include "content/option_files.hpp"
#include "content/video_defaults.hpp"
#include "launch/game_language.hpp"
#include "state/app_state.hpp"

namespace quendari::launch {

Status apply_launcher_option_defaults(state::AppState& state, const LaunchContext& ctx,
                                      const std::string& core_jar_id) {
  auto options_text = content::read_config_text(ctx.instance.game_dir, "options.txt");
  if (!options_text) return fail(std::move(options_text.error()));
  Q_TRY(content::apply_launch_video_defaults(state, ctx.instance, *options_text, core_jar_id, ctx.refresh_rate));
  return game_language_default(state, ctx.instance, ctx.options, ctx.database.settings.auto_language);
}

}  // namespace quendari::launch
