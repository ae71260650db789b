/*
 * Looks up the option writers registered on the application and runs video before language, so a
 * failed video write keeps the language from being written.
 */
#include "launch/launch_defaults.hpp"

#include "platform/app_handle.hpp"

namespace quendari::launch {

Status apply_launcher_option_defaults(platform::AppHandle& app, state::AppState& state, const LaunchContext& ctx,
                                      const std::string& core_jar_id) {
  const auto writers = app.state<LaunchOptionWriters>();
  // Having no registered writers counts as success, and so does an empty function among them.
  if (!writers) return ok();
  if (writers->video_defaults) Q_TRY(writers->video_defaults(state, ctx.instance, ctx.refresh_rate, core_jar_id));
  if (writers->language) Q_TRY(writers->language(state, ctx.instance, ctx.options, ctx.database.settings.auto_language));
  return ok();
}

}  // namespace quendari::launch
