/*
 * Answers the mod list of an instance by scanning its jars and laying the findings of the last
 * update check over the records that still match. Neither cache is written here.
 */
#include "content/instance_mods_command.hpp"

#include <exception>
#include <string>

#include <nlohmann/json.hpp>

#include "content/mod_scan.hpp"
#include "state/command_rejections.hpp"

namespace quendari::content {

namespace {

}  // namespace

void join_update_rows(std::vector<LocalMod>& scanned, const Cache& cache) {
  for (auto& mod : scanned) {
    for (const auto& row : cache.rows) {
      // The stamp has to match as well: a jar replaced since the check keeps what the scan found.
      if (row.file != mod.file || row.stamp != mod.stamp) continue;
      // Empty values are copied too, so an update the scan still carried disappears once the check
      // no longer lists it.
      mod.project_id = row.project_id;
      mod.version_id = row.version_id;
      mod.update = row.update;
      mod.icon_url = row.icon_url;
      break;
    }
  }
}

Result<nlohmann::ordered_json> instance_mods_command(state::AppContext& ctx, const nlohmann::json& args) {
  if (!ctx.state) return fail(state::kStateNotReady);
  auto id = args.find("id");
  if (id == args.end()) return fail(state::missing_key_text("instance_mods", "id"));
  if (!id->is_string()) return fail(state::invalid_args_text("id", "instance_mods", state::invalid_type_detail(*id, "a string")));
  const std::string& instance_id = id->get_ref<const std::string&>();
  try {
    auto mods = scan_local_mods(*ctx.state, instance_id);
    if (!mods) return fail(std::move(mods.error()));
    join_update_rows(*mods, load_update_cache(ctx.state->data_dir, instance_id));
    // Going through the writer's text and an ordered parse keeps the keys in the record's order.
    std::string text;
    write_local_mod_list_json(*mods, text);
    return nlohmann::ordered_json::parse(text);
  } catch (const std::exception& e) {
    // The worker's own failure is the answer, never a crash of the launcher.
    return fail(e.what());
  }
}

}  // namespace quendari::content
