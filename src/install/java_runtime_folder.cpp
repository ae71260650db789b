/*
 * Locates bin/java inside an unpacked runtime and swaps a finished staging folder into its final
 * place. The swap works by renames within one runtimes folder: the old runtime goes aside, the new
 * one comes in, and the old one is then deleted, or renamed back if the new one could not move.
 * Names, paths and both trees are checked before the first rename, so a refusal there leaves the
 * disk as it was.
 */
#include "install/java_install.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "core/system_error.hpp"
#include "core/uuid.hpp"
#include "install/java_install_faults.hpp"
#include "state/file_safety.hpp"

namespace quendari::install {

namespace fs = std::filesystem;

namespace {

// Depths 0 to 5 are searched: the folder itself and five levels below it. An archive with one top
// folder, as in jdk-17/bin/java, is found at depth 1.
constexpr int kExecutableSearchDepth = 6;

std::optional<fs::path> search_executable(const fs::path& folder, int depth) {
  if (depth >= kExecutableSearchDepth) return std::nullopt;
  std::error_code ec;
  const fs::path candidate = folder / "bin" / "java";
  if (fs::is_regular_file(candidate, ec)) return candidate;
  fs::directory_iterator entries(folder, ec);
  if (ec) return std::nullopt;
  for (; entries != fs::directory_iterator(); entries.increment(ec)) {
    if (ec) return std::nullopt;
    std::error_code entry_ec;
    // symlink_status does not follow links, so a linked directory is skipped; following it could
    // loop or lead out of the runtime.
    if (entries->symlink_status(entry_ec).type() != fs::file_type::directory) continue;
    if (auto found = search_executable(entries->path(), depth + 1)) return found;
  }
  return std::nullopt;
}

// Accepts the 8-4-4-4-12 form in lower-case hex. Upper-case digits are refused.
bool is_lower_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash_place ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Compares with the names java_runtime_folder_name builds for five majors and two architectures. A
// major absent from this list is refused as a target by move_runtime_into_place, so a newly
// supported one must be added here too.
bool is_managed_name(std::string_view name) {
  for (const int major : {8, 16, 17, 21, 25}) {
    for (const char* arch : {"x64", "aarch64"}) {
      if (name == java_runtime_folder_name(static_cast<std::uint64_t>(major), arch)) return true;
    }
  }
  return false;
}

// rename(2), or the error number a test asked this step to fail with.
int move(JavaInstallStep step, const fs::path& from, const fs::path& to) {
  // An answer of 0 from the hook means no fault, and the real rename goes ahead.
  if (const int injected = java_install_fault(step, from)) return injected;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Tells an absent entry from one that was refused. If refuse_reparse_point yields nothing but
// lstat still finds an entry, it is reported as a symlink: present, yet no directory, so the
// caller refuses it instead of treating the place as free. The result is empty only when lstat
// fails as well.
std::optional<state::EntryMetadata> own_metadata(const fs::path& path) {
  auto meta = state::refuse_reparse_point(path);
  struct stat st {};
  if (!meta && ::lstat(path.c_str(), &st) == 0) return state::EntryMetadata{fs::file_type::symlink};
  if (!meta) return std::nullopt;
  return *meta;
}

}  // namespace

Result<fs::path> find_runtime_executable(const fs::path& folder) {
  if (auto found = search_executable(folder, 0)) return *found;
  return fail("Java 压缩包中缺少可执行文件");
}

InstallResult<void> move_runtime_into_place(const fs::path& root, std::string_view staging_name,
                                            std::string_view target_name) {
  if (!staging_name.starts_with(".java-")) return std::unexpected(install_error_message("Java 临时目录无效"));
  // The prefix ".java-" is 6 characters long, so the rest must be exactly a UUID.
  if (!is_lower_uuid(staging_name.substr(6)) || !is_managed_name(target_name)) {
    return std::unexpected(install_error_message("只能替换启动器内的托管 Java。"));
  }
  auto staging = state::guarded_path_check(root, fmt::format("runtimes/{}", staging_name));
  if (!staging) return std::unexpected(install_error_message(staging.error()));
  auto target = state::guarded_path_check(root, fmt::format("runtimes/{}", target_name));
  if (!target) return std::unexpected(install_error_message(target.error()));
  if (auto deletable = check_runtime_tree(*staging); !deletable) {
    return std::unexpected(install_error_message(deletable.error()));
  }
  const auto staging_meta = own_metadata(*staging);
  if (!staging_meta || !staging_meta->is_directory()) return std::unexpected(install_error_message("Java 临时目录无效"));

  const auto target_meta = own_metadata(*target);
  if (target_meta) {
    if (auto deletable = check_runtime_tree(*target); !deletable) {
      return std::unexpected(install_error_message(deletable.error()));
    }
    if (!target_meta->is_directory()) return std::unexpected(install_error_message("Java 目标不是目录，未替换。"));
  }
  // The backup sits beside the target, which keeps the rename within one folder, and its fresh
  // UUID avoids the leftovers of earlier runs.
  auto backup = state::guarded_path_check(root, fmt::format("runtimes/.java-replacing-{}", new_uuid_v4()));
  if (!backup) return std::unexpected(install_error_message(backup.error()));

  // With nothing to replace, a single rename does the work and there is no old runtime to restore.
  if (!target_meta) {
    if (const int error = move(JavaInstallStep::move_staging_in, *staging, *target)) {
      InstallError failure = install_error_from_errno(error);
      failure.message = fmt::format("Java 替换未完成，原运行时保持不变：{}", failure.message);
      return std::unexpected(failure);
    }
    return {};
  }
  // rename(2) does not replace a non-empty directory, so the old runtime has to leave the name
  // first.
  if (const int error = move(JavaInstallStep::move_target_aside, *target, *backup)) {
    InstallError failure = install_error_from_errno(error);
    failure.message = fmt::format("原 Java 正被占用，未替换：{}", failure.message);
    return std::unexpected(failure);
  }
  // Between these two renames no runtime exists under the target name; a failure here must
  // therefore try to put the old one back.
  if (const int error = move(JavaInstallStep::move_staging_in, *staging, *target)) {
    InstallError failure = install_error_from_errno(error);
    // If the way back fails too, the old runtime remains under the backup name, and the message
    // gives that path along with both errors.
    if (const int restore_error = move(JavaInstallStep::restore_backup, *backup, *target)) {
      return std::unexpected(install_error_message(
          fmt::format("Java 替换失败，原运行时位于 {}；恢复失败：{}；替换错误：{}", state::display_path(*backup),
                      system_error_text(restore_error), failure.message)));
    }
    failure.message = fmt::format("Java 替换未完成，原运行时保持不变：{}", failure.message);
    return std::unexpected(failure);
  }
  // The new runtime is already in place by now. A failed cleanup is still returned as an error,
  // naming the folder left behind.
  if (auto removed = state::remove_tree_no_follow(*backup); !removed) {
    return std::unexpected(install_error_message(
        fmt::format("Java 已安装，但临时旧运行时 {} 未完全清理。请关闭占用文件的程序后移除此目录：{}",
                    state::display_path(*backup), removed.error())));
  }
  return {};
}

}  // namespace quendari::install
