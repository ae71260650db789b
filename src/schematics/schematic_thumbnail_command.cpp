// schematic_thumbnail: a small, cheap description of one file with its
// picture, read under the light profile whatever the machine.
#include <nlohmann/json.hpp>
#include <fmt/format.h>

#include "schematics/preview_guard.hpp"
#include "schematics/schematic_commands.hpp"
#include "schematics/schematic_files.hpp"
#include "schematics/schematic_loading.hpp"
#include "worlds/management_args.hpp"

namespace quendari::schematics {

using nlohmann::ordered_json;

// Sorts errors by their wording, so rewording a reader's message can turn a soft answer into a
// failure or the reverse.
bool is_limit_refusal(const std::string& message) {
  for (const char* word : {"超过", "过大", "占用"}) {
    if (message.find(word) != std::string::npos) return true;
  }
  return false;
}

Result<ordered_json> schematic_thumbnail_command(state::AppContext& ctx, const nlohmann::json& args) {
  const std::string name = worlds::text_argument(args, "name");
  auto found = command_instance(ctx, args);
  if (!found) return fail(std::move(found.error()));
  const state::Instance* instance = &found->instance;

  // Held until the function returns, so it covers the load and the building of the answer.
  const auto permit = preview_guard().acquire();
  const PreviewLimits machine = preview_limits_for_machine();
  // The lambda limits the light profile to the load; it ends before the answer is put together.
  Result<LoadedSchematic> loaded = [&] {
    ScopedPreviewLimits light(kLightLimits);
    return load_schematic(instance->game_dir, name);
  }();

  ordered_json answer = ordered_json::object();
  answer["name"] = name;
  if (loaded) {
    const ParsedSchematic& parsed = *loaded->parsed;
    // Compared with the machine's own limit, not the light one: a file can load here and still
    // have too many faces for the detailed view.
    const bool previewable = parsed.face_count <= machine.max_faces;
    answer["signature"] = loaded->signature;
    answer["format"] = parsed.format;
    answer["dimensions"] = ordered_json::array({parsed.dims[0], parsed.dims[1], parsed.dims[2]});
    answer["blocks"] = parsed.block_count;
    answer["thumbnail_data_url"] = parsed.thumbnail;
    answer["previewable"] = previewable;
    answer["reason"] = previewable ? ordered_json(nullptr)
                                   : ordered_json(fmt::format("可见面超过本机当前 {} 个面上限，只提供缩略图。",
                                                              machine.max_faces));
    return answer;
  }
  // Errors that are not about size, such as a duplicate palette number, stay failures.
  if (!is_limit_refusal(loaded.error())) return fail(std::move(loaded.error()));
  // Same keys in the same order as the full answer, so callers read one shape.
  answer["signature"] = "";
  // Nothing was parsed, so the format comes from the file name alone: big.schem gives "schem".
  answer["format"] = std::string(schematic_kind(name).value_or("schematic"));
  answer["dimensions"] = nullptr;
  answer["blocks"] = nullptr;
  answer["thumbnail_data_url"] = "";
  // The file's real size is unknown here; this says only whether the machine allows more volume
  // than the light profile did.
  answer["previewable"] = machine.max_volume > kLightLimits.max_volume;
  answer["reason"] = "超出缩略图轻量限制，可在详细查看中按需读取。";
  return answer;
}

}  // namespace quendari::schematics
