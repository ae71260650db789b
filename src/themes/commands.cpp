/*
 * Binds command names to handlers that unpack JSON arguments, call the theme and desktop
 * functions, and turn the outcome into a JSON answer or a passed-on error. The handlers capture
 * nothing; the state and window label they need arrive with each call's context.
 */
#include "themes/commands.hpp"

#include <nlohmann/json.hpp>

#include "themes/desktop_commands.hpp"
#include "themes/library_commands.hpp"
#include "themes/page_backgrounds.hpp"

namespace quendari::themes {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// For commands with nothing to report: success becomes JSON null, and a failure keeps its error
// text.
Result<ordered_json> answer_null(Status done) {
  if (!done) return fail(done.error());
  return nullptr;
}

}  // namespace

// Handlers read args by key without testing for it, so the named keys must be present before a
// handler runs. A value of the wrong type makes get throw instead of returning a failed Result.
std::vector<state::CommandBinding> command_bindings() {
  return {
      {"theme_library",
       [](state::AppContext& ctx, const json&) -> Result<ordered_json> {
         auto library = load_theme_library(ctx.state->data_dir);
         if (!library) return fail(library.error());
         // Parsed into ordered_json so the keys keep the order of the library text; plain json
         // would sort them.
         return ordered_json::parse(theme_library_json(*library));
       }},
      {"theme_sync_library",
       [](state::AppContext& ctx, const json& args) -> Result<ordered_json> {
         return answer_null(theme_sync_library(*ctx.state, args["selected"].get<std::string>(), args["themes"]));
       }},
      {"export_theme",
       [](state::AppContext&, const json& args) -> Result<ordered_json> {
         return answer_null(export_theme(args["path"].get<std::string>(), args["content"].get<std::string>()));
       }},
      {"theme_background_import",
       [](state::AppContext& ctx, const json& args) -> Result<ordered_json> {
         auto id = theme_background_import(ctx.state->data_dir, args["image"].get<std::string>(),
                                           args["keepAssets"].get<std::vector<std::string>>());
         if (!id) return fail(id.error());
         return *id;
       }},
      {"theme_background_image",
       [](state::AppContext& ctx, const json& args) -> Result<ordered_json> {
         auto image = theme_background_image(ctx.state->data_dir, args["id"].get<std::string>());
         if (!image) return fail(image.error());
         return *image;
       }},
      {"touch_bar_update",
       [](state::AppContext& ctx, const json& args) -> Result<ordered_json> {
         return answer_null(touch_bar_update(ctx.window_label, args["buttons"]));
       }},
      {"repair_macos_dock_branding",
       [](state::AppContext&, const json&) -> Result<ordered_json> { return repair_macos_dock_branding(); }},
  };
}

}  // namespace quendari::themes
