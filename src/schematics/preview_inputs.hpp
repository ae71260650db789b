#pragma once
// Small readers the textured preview uses to find the game's resources: the
// jars of a folder, a whole text file, and the resource-pack line of the
// game's options.
#include <dirent.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quendari::schematics {

// A folder's listing, read entry by entry; closed at its end or with the object.
class FolderListing {
 public:
  explicit FolderListing(const std::filesystem::path& folder);
  ~FolderListing();
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;

  // The next entry's name, or nothing at the end (the listing is then closed).
  std::optional<std::string> next_name();
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  DIR* stream_ = nullptr;
};

// The next entry named "*.jar" (exact case) that is neither a folder nor a link.
std::optional<std::filesystem::path> next_jar_file(FolderListing& listing);

// The whole file as UTF-8 text; links followed, regular files only.
Result<std::string> read_text_file(const std::filesystem::path& path);

// What follows "resourcePacks:" on the first line that starts with it.
std::optional<std::string_view> resource_pack_entries(std::string_view options);

}  // namespace quendari::schematics
