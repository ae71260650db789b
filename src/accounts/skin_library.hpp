#pragma once
// The skin library: up to 100 skins the user collected, and which skin each
// offline account wears. skins/library.json holds the records, one image per
// skin under skins/library/. The file is read afresh by every command and
// never repaired: a damaged file keeps failing until the user removes it.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "state/app_state.hpp"

namespace quendari::accounts {

inline constexpr std::size_t kSkinLibraryLimit = 100;

struct LibrarySkin {
  std::string id;  // 32 lower-case hexadecimal digits
  std::string name;
  std::string model;  // "default" or "slim"
  std::string source;
  std::uint64_t created_at = 0;
  bool operator==(const LibrarySkin&) const = default;
};

struct SkinLibrary {
  std::uint64_t schema_version = 1;
  std::vector<LibrarySkin> skins;
  std::map<std::string, std::string> assignments;  // account id -> skin id, byte order
  bool operator==(const SkinLibrary&) const = default;

  const LibrarySkin* find(std::string_view id) const;
};

std::filesystem::path skin_library_file(const std::filesystem::path& data_dir);

// The validated library, created first (taking over the custom skin) when the
// file does not exist.
Result<SkinLibrary> load_skin_library(state::AppState& state);
// Reads and validates skins/library.json; never writes anything.
Result<SkinLibrary> read_skin_library(const state::AppState& state);
Status save_skin_library(const std::filesystem::path& data_dir, const SkinLibrary& library);

// skins/library/<id>.png, or the invalid-record text when the id is malformed.
Result<std::filesystem::path> library_skin_path(const state::AppState& state, std::string_view id);
// A skin image or the library file: a regular file of at most 1 MiB.
Result<std::string> read_skin_file(const std::filesystem::path& path);

Result<std::string> check_skin_name(std::string_view name);
Result<std::string> check_skin_model(std::string_view model);

// Checks and stores the image, appends the skin and saves the library; the
// new skin's id. A failed save removes the image again.
Result<std::string> add_library_skin(const state::AppState& state, SkinLibrary& library, std::string_view png,
                                     std::string_view name, std::string_view source, std::string_view model);

// A fresh skin id: a random version-4 UUID without hyphens.
std::string new_skin_id();

}  // namespace quendari::accounts
