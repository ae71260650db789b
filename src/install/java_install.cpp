/*
 * An archive is unpacked into a fresh staging folder under "runtimes", the java in it is run to
 * check its major version, and only then does the folder move to its final name. An archive that
 * fails to unpack or to answer correctly therefore never reaches the target name. StagingCleanup
 * covers every way out, and the path returned is looked up again in the final folder.
 */
#include "install/java_install.hpp"

#include <sys/stat.h>

#include <future>
#include <memory>

#include <fmt/format.h>

#include "core/uuid.hpp"
#include "install/java_probe.hpp"
#include "state/file_safety.hpp"

namespace quendari::install {

namespace fs = std::filesystem;

namespace {

// Unpacking reads and writes hundreds of megabytes: it runs on a blocking
// worker while the caller's task waits.
InstallResult<void> unpack_on_worker(const fs::path& archive, const fs::path& staging,
                                     const runtime::CancelFlag& cancel) {
  // Shared because a promise can only be moved, while a stored task may have to be copyable. The
  // other captures are copies, so the worker does not depend on the caller's variables.
  auto promise = std::make_shared<std::promise<InstallResult<void>>>();
  auto result = promise->get_future();
  runtime::spawn_blocking([promise, archive, staging, cancel] {
    try {
      promise->set_value(unpack_java_zip(archive, staging, cancel));
    } catch (...) {
      // An exception travels through the future; without this the caller would not learn why the
      // task ended.
      promise->set_exception(std::current_exception());
    }
  });
  try {
    // Waits for the worker. A rethrown exception, or a promise dropped without a value, becomes
    // the error message below.
    return result.get();
  } catch (...) {
    return std::unexpected(install_error_message("Java 解压任务中断"));
  }
}

// Whatever the outcome, a staging folder left behind is removed, unless it
// holds something that must not be deleted blindly (a link, a special file).
class StagingCleanup {
 public:
  explicit StagingCleanup(fs::path staging) : staging_(std::move(staging)) {}
  ~StagingCleanup() {
    struct stat own {};
    // After a successful move the staging folder is gone, and there is nothing to remove. lstat
    // does not follow a link, so one left in its place is seen as such.
    if (::lstat(staging_.c_str(), &own) != 0) return;
    if (check_runtime_tree(staging_)) (void)state::remove_tree_no_follow(staging_);
  }
  StagingCleanup(const StagingCleanup&) = delete;
  StagingCleanup& operator=(const StagingCleanup&) = delete;

 private:
  fs::path staging_;
};

}  // namespace

InstallResult<fs::path> install_java_package(const fs::path& root, const fs::path& archive, std::uint64_t major,
                                             std::string_view arch, const runtime::CancelFlag& cancel,
                                             std::chrono::milliseconds probe_limit) {
  // A new id for each call keeps two installs running at once out of each other's folder.
  const std::string staging_name = fmt::format(".java-{}", new_uuid_v4());
  auto staging = state::guarded_path_check(root, fmt::format("runtimes/{}", staging_name));
  if (!staging) return std::unexpected(install_error_message(staging.error()));
  // Set up before unpacking starts, so a half-unpacked tree is removed as well.
  StagingCleanup cleanup(*staging);

  if (auto unpacked = unpack_on_worker(archive, *staging, cancel); !unpacked) return std::unexpected(unpacked.error());
  if (runtime::is_cancelled(cancel)) return std::unexpected(install_error_message("已取消 Java 安装"));
  auto executable = find_runtime_executable(*staging);
  if (!executable) return std::unexpected(install_error_message(executable.error()));
  // Running the executable shows that it starts on this machine. If 17 was asked for and it
  // reports 21, or a build for another processor cannot start, the install ends here.
  if (java_major_version(*executable, probe_limit) != major) {
    return std::unexpected(install_error_message("安装后 Java 版本或架构校验失败"));
  }
  // The last point where a cancel counts; once the move begins, the install is carried through.
  if (runtime::is_cancelled(cancel)) return std::unexpected(install_error_message("已取消 Java 安装"));

  const std::string target_name = java_runtime_folder_name(major, arch);
  if (auto moved = move_runtime_into_place(root, staging_name, target_name); !moved) {
    return std::unexpected(moved.error());
  }
  auto target = state::guarded_path_check(root, fmt::format("runtimes/{}", target_name));
  if (!target) return std::unexpected(install_error_message(target.error()));
  // The earlier result points into the staging folder, which the move has taken away, so the
  // executable is searched for again.
  auto installed = find_runtime_executable(*target);
  if (!installed) return std::unexpected(install_error_message(installed.error()));
  return *installed;
}

}  // namespace quendari::install
