#pragma once
// Fetches a Java package into a launcher root's download file: mirrors first
// for Adoptium packages, two attempts per source, time limits, a size limit
// and the SHA-256 checked while the bytes stream to disk.
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "install/java_package.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace quendari::install {

struct JavaSource {
  std::string label;
  std::string url;
};

// The sources of a package in the order they are tried.
std::vector<JavaSource> java_package_sources(const JavaPackage& package);

// On success `file` holds the verified archive and "last-source.json" beside
// it names the source; on failure `file` does not exist.
Status download_java_package(const state::AppState& state, const JavaPackage& package,
                             const std::filesystem::path& file, const runtime::CancelFlag& cancel);

}  // namespace quendari::install
