#pragma once
// One downloadable Java runtime archive and the rules it must meet before
// anything is fetched: a vendor's own https host, a plausible name and size,
// and a SHA-256 to check the bytes against.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quendari::install {

inline constexpr std::uint64_t kMaxJavaPackageBytes = 536'870'912;

// The platform texts of this build: packages for Linux on x86-64 as .tar.gz.
inline constexpr std::string_view kJavaOs = "linux";
inline constexpr std::string_view kJavaArch = "x64";
inline constexpr std::string_view kJavaArchiveExtension = ".tar.gz";

struct JavaPackage {
  std::uint64_t major = 0;
  std::string os;
  std::string arch;
  std::string vendor;
  std::string url;
  std::string sha256;
  std::uint64_t size = 0;
  std::string filename;
  bool operator==(const JavaPackage&) const = default;
};

// A JSON list of packages, each an object with the eight keys or an array of
// the eight values in field order; any malformed entry spoils the list.
Result<std::vector<JavaPackage>> parse_java_packages(std::string_view json_text);

Status check_java_package(const JavaPackage& package);

}  // namespace quendari::install
