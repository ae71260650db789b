#pragma once
// Puts a verified Java archive into a launcher root: checks that the root can
// hold a runtime, unpacks into a temporary folder beside the target, probes
// the unpacked Java and moves it into place, keeping the previous runtime
// until the new one stands.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::install {

// Sum of the sizes an archive may unpack to (declared, and actually written).
inline constexpr std::uint64_t kMaxJavaUnpackedBytes = 2'147'483'648ull;

// An installation failure, and whether the storage refused (no permission, a
// read-only file system): then the next root is worth a try.
struct InstallError {
  std::string message;
  bool storage = false;
};
template <class T>
using InstallResult = std::expected<T, InstallError>;

InstallError install_error_from_errno(int error_number);
InstallError install_error_message(std::string message);

// (message, storage-related)
std::pair<std::string, bool> install_error_text(const InstallError& error);

// "java-<major>-<arch>", the managed runtime folder of a major.
std::string java_runtime_folder_name(std::uint64_t major, std::string_view arch);
// "downloads/java/java-<major>-<arch>.tar.gz.partial" relative to a root.
std::string java_download_relative_path(std::string_view runtime_folder_name);

InstallResult<void> probe_folder_writable(const std::filesystem::path& folder);
InstallResult<void> check_install_root(const std::filesystem::path& root, std::string_view runtime_folder_name);

// check_tree_deletable for a runtime folder: the same bounds and refusals,
// except relative links that stay inside the folder.
Status check_runtime_tree(const std::filesystem::path& top);

// bin/java in `folder` or in a folder up to five levels below it.
Result<std::filesystem::path> find_runtime_executable(const std::filesystem::path& folder);

// Unpacks a ZIP or tar.gz archive into `staging`, at most `max_bytes` in
// total whether counted by the sizes entries declare or by what they really
// unpack to. Blocking.
InstallResult<void> unpack_java_zip(const std::filesystem::path& archive, const std::filesystem::path& staging,
                                    const runtime::CancelFlag& cancel, std::uint64_t max_bytes = kMaxJavaUnpackedBytes);

// Moves runtimes/<staging_name> to runtimes/<target_name> inside `root`.
InstallResult<void> move_runtime_into_place(const std::filesystem::path& root, std::string_view staging_name,
                                            std::string_view target_name);

// Installs `archive` as the runtime of `major` in `root`; the installed bin/java.
InstallResult<std::filesystem::path> install_java_package(const std::filesystem::path& root,
                                                          const std::filesystem::path& archive, std::uint64_t major,
                                                          std::string_view arch, const runtime::CancelFlag& cancel,
                                                          std::chrono::milliseconds probe_limit);

}  // namespace quendari::install
