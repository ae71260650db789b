/*
 * Maps the kind text of a catalogue request to the values that a search, a folder lookup and a
 * cache need. The two functions that return a Result refuse an unknown kind with a message. The
 * folder and cache-key helpers take any text unchecked, so a kind should pass one of the other two
 * before it reaches them.
 */
#include "content/catalog_kinds.hpp"

#include "content/content_support.hpp"
#include "install/instance_version.hpp"

namespace quendari::content {

Result<std::string_view> catalog_content_kind(std::string_view kind) {
  if (kind == "mods") return std::string_view("mod");
  if (kind == "shaders") return std::string_view("shader");
  if (kind == "resources") return std::string_view("resourcepack");
  return fail("请选择模组、光影包或材质包。");
}

Result<CatalogContext> content_target_loaders(state::AppState& state, std::string_view instance_id,
                                              std::string_view kind) {
  auto context = install::instance_mod_context(state, instance_id);
  if (!context) return fail(std::move(context.error()));
  CatalogContext out{std::move(context->instance), std::move(context->game_version), {}};
  if (kind == "mods") {
    // May be empty for an instance without a mod loader; that is still a success, which
    // search_catalog turns into an answer with a notice.
    out.loaders = std::move(context->loaders);
  } else if (kind == "shaders") {
    auto present = shader_loader_present(state, out.instance);
    if (!present) return fail(std::move(present.error()));
    out.loaders = std::move(*present);
  } else if (kind == "resources") {
    out.loaders = {"minecraft"};
  } else {
    return fail("未知的下载类型");
  }
  return out;
}

std::string_view catalog_folder_name(std::string_view kind) {
  if (kind == "mods") return "mods";
  if (kind == "shaders") return "shaderpacks";
  return "resourcepacks";
}

std::string catalog_cache_key(std::string_view instance_id, std::string_view kind) {
  std::string key(instance_id);
  if (kind != "mods") {
    key += '-';
    key += kind;
  }
  return key;
}

}  // namespace quendari::content
