#pragma once
// Loading a named schematic of an instance within the thread's byte limit,
// with a small process-wide cache of parse results keyed by the file's
// content and the limits it was read under.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.hpp"
#include "schematics/preview_limits.hpp"
#include "schematics/schematic_reader.hpp"

namespace quendari::schematics {

struct LoadedSchematic {
  std::string signature;
  std::shared_ptr<const ParsedSchematic> parsed;
  std::shared_ptr<const std::string> color_mesh;  // only when a builder was given
};

using ParseFunction = std::function<Result<ParsedSchematic>(std::string_view bytes, std::string_view kind)>;
using MeshBuilder = std::function<Result<std::string>(const ParsedSchematic&)>;

// A parse result as the cache keeps it.
using ParseOutcome = std::variant<std::shared_ptr<const ParsedSchematic>, std::string>;

inline constexpr std::size_t kParseCacheEntries = 8;
inline constexpr std::uint64_t kParseCacheBytes = 16'777'216;

// Estimated bytes a parse outcome holds.
std::uint64_t estimate_parse_size(const ParseOutcome& outcome);

// SHA-256 of the bytes, the kind word and max_volume (8 bytes, little-endian).
std::string schematic_content_signature(std::string_view bytes, std::string_view kind, const PreviewLimits& limits);

class SchematicParseCache {
 public:
  explicit SchematicParseCache(ParseFunction parse);

  // The cached or fresh outcome for `signature`, parsing `bytes` when needed,
  // with a colour mesh when a builder is given.
  Result<LoadedSchematic> load(const std::string& signature, std::string_view bytes, std::string_view kind,
                               const MeshBuilder* builder);

  std::size_t size();

 private:
  struct Entry {
    std::string signature;
    ParseOutcome outcome;
    std::shared_ptr<const std::string> color_mesh;
    std::uint64_t cost = 0;
  };
  Result<LoadedSchematic> load_locked(const std::string& signature, std::string_view bytes, std::string_view kind,
                                      const MeshBuilder* builder);
  void put_back(Entry entry);

  ParseFunction parse_;
  std::mutex mutex_;
  std::deque<Entry> entries_;  // oldest first
};

// The process's cache, over parse_schematic.
SchematicParseCache& schematic_parse_cache();

// Checks the path, reads the file within the thread's input limit and loads it
// through `cache`.
Result<LoadedSchematic> load_schematic(const std::filesystem::path& game_dir, std::string_view file_name,
                                       const MeshBuilder* builder = nullptr,
                                       SchematicParseCache& cache = schematic_parse_cache());

}  // namespace quendari::schematics
