#pragma once
// A Java runtime of exactly the major a game version needs: one the launcher
// installed before, the configured or environment Java, or a package
// downloaded, verified and installed into the launcher's own folders.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "install/java_package.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace quendari::install {

inline constexpr std::uint64_t kSupportedJavaMajors[] = {8, 16, 17, 21, 25};
inline constexpr std::uint64_t kMaxJavaMetadataBytes = 1'048'576;

// The built-in package list of this build (JSON text; "[]" when none was given).
std::string_view builtin_java_manifest();

struct EnsureJavaOptions {
  std::string_view manifest = builtin_java_manifest();
};

// The path of bin/java of a runtime whose probed major is `major`.
Result<std::filesystem::path> ensure_java_runtime(state::AppState& state, std::uint64_t major, bool downloads_allowed,
                                                  const runtime::CancelFlag& cancel,
                                                  const EnsureJavaOptions& options = {});

// The first root that can hold the runtime folder, with its index.
Result<std::pair<std::size_t, std::filesystem::path>> choose_install_root(
    const std::vector<std::filesystem::path>& roots, std::string_view runtime_folder_name);

// The newest Temurin JRE of `major` for the platform, from the Adoptium metadata.
Result<JavaPackage> fetch_latest_java_package(const state::AppState& state, std::uint64_t major, std::string_view arch,
                                              std::string_view os, const runtime::CancelFlag& cancel);

}  // namespace quendari::install
