#pragma once
// What one precise preview knows about the game's resources: where to look,
// how much it has read, the archives it keeps open, what is known to be
// missing, the models resolved so far and the textures of the atlas.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "formats/jar_entry_reader.hpp"

namespace quendari::schematics {

inline constexpr std::uint64_t kResourceReadBudget = 33'554'432;
inline constexpr const char* kReadBudgetExceeded = "游戏资源超过 32 MB 读取预算，请使用简易模型。";

struct AtlasTexture {
  std::vector<std::uint8_t> pixels;  // RGBA rows from the top
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool opaque = false;
};

// A model with its parents merged in.
struct ResolvedModel {
  std::shared_ptr<const std::map<std::string, std::string>> textures;
  std::shared_ptr<const nlohmann::json> elements;  // an array
};

struct ModelContext {
  // Searched first to last: pack folders or archives, the game jar, mod jars.
  std::vector<std::filesystem::path> sources;
  std::uint64_t bytes_read = 0;
  std::deque<std::pair<std::filesystem::path, formats::JarEntryReader>> open_archives;  // oldest first
  std::set<std::filesystem::path> refused_archives;
  std::unordered_set<std::string> missing_paths;
  std::unordered_map<std::string, ResolvedModel> model_cache;
  std::vector<AtlasTexture> textures;  // atlas slots
  std::unordered_map<std::string, std::uint32_t> texture_slots;
  std::uint64_t fallbacks = 0;
};

// The bytes of the first source that holds `path` (at most `cap` of them).
Result<std::string> read_game_resource(ModelContext& context, const std::string& path, std::uint64_t cap);

// A JSON resource of `kind` ("blockstates" or "models"), at most 1 MiB.
Result<nlohmann::json> read_json_resource(ModelContext& context, std::string_view name, std::string_view kind);

}  // namespace quendari::schematics
