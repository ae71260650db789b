#pragma once
// The launcher's data folder as the assistant may see it: which paths hold
// secrets or internal files, the first-level listing the AI is shown, and the
// files a plan may never write.
#include <filesystem>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace quendari::assistant {

inline constexpr const char* kDataRootUnreachable = "应用数据目录不可访问";
inline constexpr std::size_t kListFilesMaxEntries = 200;

// The canonical data folder; the system's own error is not passed on.
Result<std::filesystem::path> resolve_app_data_root(const std::filesystem::path& data_dir);

// Whether a "/"-separated path names a secret, a credential or an internal
// cache: a component such as ".git", ".ssh" or ".env…", a key-file ending,
// or the headless channel's token.
bool is_sensitive_path(std::string_view path);

// Whether a plan may not write this relative path: a sensitive path, the
// state file or one of its migration copies, or a file backup.
bool is_protected_write_target(std::string_view path);

// {"entries": [{"directory", "name"}…], "folder"}: at most 200 first-level
// entries examined in the order the system lists them, sensitive names and
// links left out; no sorting, no recursion.
Result<nlohmann::json> list_files(const std::filesystem::path& data_dir);

}  // namespace quendari::assistant
