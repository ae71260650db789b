// schematic_preview: the 3D mesh of one schematic, coloured cubes or the
// game's own models and textures, under this machine's profile.
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "install/instance_version.hpp"
#include "install/version_files.hpp"
#include "install/version_resolve.hpp"
#include "schematics/color_mesh.hpp"
#include "schematics/preview_guard.hpp"
#include "schematics/schematic_commands.hpp"
#include "schematics/schematic_loading.hpp"
#include "schematics/textured_mesh.hpp"
#include "worlds/management_args.hpp"

namespace quendari::schematics {

using nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

// ordered_json keeps the order of insertion, so the order of these lines is the order of the keys
// in the answer.
ordered_json preview_limits_value(const PreviewLimits& limits) {
  ordered_json value = ordered_json::object();
  value["input_bytes"] = limits.input_bytes;
  value["nbt_bytes"] = limits.nbt_bytes;
  value["max_volume"] = limits.max_volume;
  value["max_blocks"] = limits.max_blocks;
  value["max_faces"] = limits.max_faces;
  value["max_dimension"] = limits.max_dimension;
  value["allocation"] = limits.allocation;
  value["array_items"] = limits.array_items;
  return value;
}

// The instance's core jar, a regular file once links are followed (it is only read).
Result<fs::path> core_jar(const fs::path& store, const std::string& version) {
  auto resolved = install::resolve_version_json(store, version);
  if (!resolved) return fail(std::move(resolved.error()));
  // The jar is looked up under the name the resolved record gives, not directly under `version`.
  auto jar = install::version_file_path(store, resolved->jar, "jar");
  if (!jar) return fail(std::move(jar.error()));
  std::error_code ec;
  // canonical also fails when the file is missing, and reports it through `ec` instead of
  // throwing. stat then looks at the real target, so a directory behind a link is refused too.
  fs::path real = fs::canonical(*jar, ec);
  struct stat info {};
  if (ec || ::stat(real.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return fail("未找到此实例的游戏核心与材质，请先补全游戏文件。");
  }
  return real;
}

}  // namespace

// Works in a fixed order: arguments, instance, permit, limits, schematic, and only then the mesh.
// Both modes fill the same keys in the same order, so a key added to one branch belongs in the
// other as well.
Result<ordered_json> schematic_preview_command(state::AppContext& ctx, const nlohmann::json& args) {
  const std::string name = worlds::text_argument(args, "name");
  // at() and get() throw when the key is absent or not a boolean; there is no default mode.
  const bool precise = args.at("precise").get<bool>();
  auto found = command_instance(ctx, args);
  if (!found) return fail(std::move(found.error()));
  const state::Instance* instance = &found->instance;
  const fs::path store = install::version_store_root(*found->state, *instance);

  // Held until the function returns, so it covers the mesh building as well as the parse. It is
  // taken before the limits are chosen, so a request that had to wait picks its profile after the
  // wait.
  const auto permit = preview_guard().acquire();
  const PreviewLimits limits = preview_limits_for_machine();
  // The loader and the parser read their limits from the thread, so this object has to live
  // through the load below.
  ScopedPreviewLimits current(limits);
  const MeshBuilder color_builder = build_color_mesh;
  // Precise mode passes no builder and so spends nothing on a colour mesh. The signature does not
  // depend on the mode, so both modes can share one parse.
  auto loaded = load_schematic(instance->game_dir, name, precise ? nullptr : &color_builder);
  if (!loaded) return fail(std::move(loaded.error()));
  // Refers into the record that `loaded` shares ownership of, so it stays valid even if the cache
  // drops its entry.
  const ParsedSchematic& parsed = *loaded->parsed;

  ordered_json answer = ordered_json::object();
  answer["name"] = name;
  answer["signature"] = loaded->signature;
  answer["format"] = parsed.format;
  answer["dimensions"] = ordered_json::array({parsed.dims[0], parsed.dims[1], parsed.dims[2]});
  answer["blocks"] = parsed.block_count;
  if (!precise) {
    if (!loaded->color_mesh) return fail("模型生成失败");
    answer["faces"] = parsed.face_count;
    // A face is two triangles of three vertices without sharing, so a lone cube has 6 faces and 36
    // vertices.
    answer["vertex_count"] = parsed.face_count * 6;
    answer["mesh_base64"] = *loaded->color_mesh;
    answer["warning"] = "模型以方块和近似颜色展示，不包含实体、材质贴图及方块的细小形状。";
    answer["mesh_format"] = "xyz-rgba16";
    answer["texture_data_url"] = nullptr;
  } else {
    // The jar is resolved after the load, so a bad schematic is reported before a missing jar.
    auto jar = core_jar(store, instance->version);
    if (!jar) return fail(std::move(jar.error()));
    auto sources = resource_sources(instance->game_dir, *jar);
    if (!sources) return fail(std::move(sources.error()));
    auto mesh = build_textured_mesh(limits, parsed, std::move(*sources));
    if (!mesh) return fail(std::move(mesh.error()));
    answer["faces"] = mesh->faces;
    answer["vertex_count"] = mesh->faces * 6;
    answer["mesh_base64"] = std::move(mesh->mesh_base64);
    answer["warning"] = std::move(mesh->warning);
    answer["mesh_format"] = "xyz-uv-rgba24";
    answer["texture_data_url"] = std::move(mesh->texture_data_url);
  }
  answer["precise"] = precise;
  answer["limits"] = preview_limits_value(limits);
  return answer;
}

}  // namespace quendari::schematics
