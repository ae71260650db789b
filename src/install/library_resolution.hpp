#pragma once
// Turns a resolved record's libraries into what this machine needs: files to
// download, class-path jars and native archives, all under "libraries" of
// the version store.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "install/rule_platform.hpp"

namespace quendari::install {

// Where libraries named only by coordinates come from.
inline constexpr const char* kDefaultLibraryRepository = "https://libraries.minecraft.net";

struct DownloadItem {
  std::string url;
  std::filesystem::path path;        // absolute destination
  std::optional<std::string> sha1;   // expected digest, when the record gives one
  bool operator==(const DownloadItem&) const = default;
};

// All three lists follow the record's library order; a library's jar comes
// before its native archive in `downloads`.
struct LibrarySet {
  std::vector<DownloadItem> downloads;
  std::vector<std::filesystem::path> classpath;
  std::vector<std::filesystem::path> natives;
};

Result<LibrarySet> resolve_libraries(const std::filesystem::path& root, const nlohmann::json& record,
                                     const RulePlatform& machine = host_rule_platform());

}  // namespace quendari::install
