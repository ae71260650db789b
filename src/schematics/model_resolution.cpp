/*
 * Resolves a model by reading its JSON, resolving its parent through recursion, and then laying
 * its own textures and elements over what the parent gave. Finished models go into the context's
 * cache, where children with a common parent find it again; failures are not cached. The caller's
 * chain carries the names in progress through the recursion and is restored on return.
 */
#include "schematics/model_resolution.hpp"

#include <algorithm>

namespace quendari::schematics {

namespace {

constexpr std::size_t kMaxChain = 16;
constexpr std::size_t kMaxModels = 4'096;
constexpr std::size_t kMaxTextures = 256;
constexpr std::size_t kMaxElements = 128;
constexpr const char* kTooManyTextures = "游戏模型材质过多";

}  // namespace

Result<ResolvedModel> resolve_block_model(ModelContext& context, const std::string& name,
                                          std::vector<std::string>& chain) {
  // Asked before the chain is checked, so a cached parent ends the recursion even at full depth.
  if (auto cached = context.model_cache.find(name); cached != context.model_cache.end()) return cached->second;
  if (chain.size() >= kMaxChain || std::find(chain.begin(), chain.end(), name) != chain.end()) {
    return fail("游戏模型继承循环或层数过多");
  }
  if (context.model_cache.size() >= kMaxModels) return fail("游戏模型数量超过预览限制");
  chain.push_back(name);
  // Takes the name off again on every return below, failures included.
  struct Pop {
    std::vector<std::string>& chain;
    ~Pop() { chain.pop_back(); }
  } pop{chain};

  auto document = read_json_resource(context, name, "models");
  if (!document) return fail(std::move(document.error()));
  std::map<std::string, std::string> textures;
  auto elements = std::make_shared<const nlohmann::json>(nlohmann::json::array());
  // A document that is no object has nothing to add.
  if (!document->is_object()) *document = nlohmann::json::object();
  if (auto parent = document->find("parent"); parent != document->end() && parent->is_string()) {
    const std::string& parent_name = parent->get_ref<const std::string&>();
    if (parent_name.starts_with("builtin/") || parent_name.starts_with("minecraft:builtin/")) {
      return fail("该方块使用游戏内动态渲染器");
    }
    auto inherited = resolve_block_model(context, parent_name, chain);
    if (!inherited) return inherited;
    // The map is copied because the cached one is shared and const; the elements are only shared
    // by pointer.
    textures = *inherited->textures;
    elements = inherited->elements;
  }
  if (auto own = document->find("textures"); own != document->end() && own->is_object()) {
    if (own->size() > kMaxTextures) return fail(kTooManyTextures);
    for (const auto& [key, value] : own->items()) {
      if (!value.is_string()) continue;
      const std::string& text = value.get_ref<const std::string&>();
      if (key.size() > 128 || text.size() > 256) return fail(kTooManyTextures);
      textures[key] = text;
    }
    // Each list can be within the limit while the merged one is not: 200 inherited and 100 new
    // keys make 300.
    if (textures.size() > kMaxTextures) return fail(kTooManyTextures);
  }
  // An own list replaces the inherited one whole, even when it is empty.
  if (auto own = document->find("elements"); own != document->end() && own->is_array()) {
    if (own->size() > kMaxElements) return fail("单个方块模型超过 128 个部件");
    elements = std::make_shared<const nlohmann::json>(*own);
  }
  ResolvedModel resolved{std::make_shared<const std::map<std::string, std::string>>(std::move(textures)), elements};
  context.model_cache.emplace(name, resolved);
  return resolved;
}

}  // namespace quendari::schematics
