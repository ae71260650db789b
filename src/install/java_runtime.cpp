/*
 * Finds or installs a Java runtime of one exact major. Installed runtimes in the launcher's roots
 * are tried first, then a single other candidate, and then a package is downloaded, from the
 * manifest row if one fits or else from the Adoptium metadata. A per-major semaphore is held from
 * the search through the installation, so a second caller searches after the first has finished.
 * The first usable root is picked before the download, and its index tells the installation where
 * to begin.
 */
#include "install/java_runtime.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "install/java_discovery.hpp"
#include "install/java_download.hpp"
#include "install/java_install.hpp"
#include "install/java_manifest_data.hpp"
#include "install/java_probe.hpp"
#include "state/file_safety.hpp"

namespace quendari::install {

namespace fs = std::filesystem;

namespace {

constexpr const char* kInstallCancelled = "已取消 Java 安装";

std::string_view trim(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// Two callers ensuring one major (a launch and an installation, say) would
// write the same download file and target folder at once; one waits for the
// other, then finds the runtime already installed.
runtime::FifoSemaphore& lock_for_major(std::uint64_t major) {
  static std::mutex mutex;
  static std::map<std::uint64_t, std::unique_ptr<runtime::FifoSemaphore>> locks;
  // The mutex covers the map lookup; waiting for a running installation happens on the semaphore,
  // outside it. Entries are not erased, so the returned reference stays valid after the guard is
  // gone.
  std::lock_guard guard(mutex);
  auto& slot = locks[major];
  if (!slot) slot = std::make_unique<runtime::FifoSemaphore>(1);
  return *slot;
}

std::string failure_line(const fs::path& root, std::string_view error) {
  return fmt::format("{}：{}", state::display_path(root), error);
}

// The Java the user or the environment offers: exactly one candidate.
fs::path other_java(const std::string& configured) {
  // A blank setting such as "   " counts as unset. Other text is taken as it stands, even if no
  // such file exists, and JAVA_HOME is then not consulted.
  if (!trim(configured).empty()) return fs::path(configured);
  if (const char* home = std::getenv("JAVA_HOME"); home && *home) {
    std::error_code ec;
    const fs::path java = fs::path(home) / "bin" / "java";
    if (fs::is_regular_file(java, ec)) return java;
  }
  return fs::path("java");
}

// Tries the roots from `first` on; the ones before it have already failed choose_install_root. A
// storage error moves on to the next root, while another kind of error, such as a wrong version,
// ends the loop because a different folder would not cure it.
Result<fs::path> install_into_roots(state::AppState& state, const std::vector<fs::path>& roots, std::size_t first,
                                    const std::string& folder_name, const fs::path& download, std::uint64_t major,
                                    const runtime::CancelFlag& cancel) {
  std::vector<std::string> lines;
  for (std::size_t i = first; i < roots.size(); ++i) {
    if (runtime::is_cancelled(cancel)) return fail(kInstallCancelled);
    // choose_install_root stopped at the first usable root, so later ones are examined here for
    // the first time; the first is checked again after the download.
    if (auto usable = check_install_root(roots[i], folder_name); !usable) {
      lines.push_back(failure_line(roots[i], usable.error().message));
      continue;
    }
    auto installed = install_java_package(roots[i], download, major, kJavaArch, cancel, state.timeouts.java_probe);
    if (installed) {
      std::error_code ec;
      // The archive is removed after success alone. When storage fails everywhere it stays, as the
      // final message tells the user.
      fs::remove(download, ec);
      const nlohmann::json record = {{"arch", kJavaArch},
                                     {"major", major},
                                     {"runtime", state::display_path(*installed)},
                                     {"storage_fallback", !state::same_path(roots[i], state.data_dir)}};
      // The record is best effort: a refused path or failed write does not undo a working
      // installation.
      if (auto runtimes = state::guarded_path_check(roots[i], "runtimes/last-install.json")) {
        (void)state::write_file_atomically(*runtimes, record.dump());
      }
      return *installed;
    }
    const auto [message, storage] = install_error_text(installed.error());
    lines.push_back(failure_line(roots[i], message));
    // A failure that coincides with a cancellation is reported as the cancellation.
    if (runtime::is_cancelled(cancel)) return fail(kInstallCancelled);
    if (!storage) return fail(message);
  }
  return fail(fmt::format("Java 安装目录不可写，已尝试启动器运行时目录和当前用户的本地目录。已校验下载包保留，可重试安装。{}",
                          fmt::join(lines, "；")));
}

}  // namespace

std::string_view builtin_java_manifest() { return generated::kJavaManifestText; }

// Returns the index with the path so that installation can continue from there: if roots[0] is
// unusable and roots[1] is fine, the answer is {1, roots[1]}. The reasons for refusal are shown
// only when no root is left.
Result<std::pair<std::size_t, fs::path>> choose_install_root(const std::vector<fs::path>& roots,
                                                             std::string_view runtime_folder_name) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    auto usable = check_install_root(roots[i], runtime_folder_name);
    if (usable) return std::pair{i, roots[i]};
    lines.push_back(failure_line(roots[i], usable.error().message));
  }
  return fail(fmt::format("无法准备 Java 运行时目录，尚未开始下载。请检查文件夹权限和磁盘空间。{}", fmt::join(lines, "；")));
}

Result<fs::path> ensure_java_runtime(state::AppState& state, std::uint64_t major, bool downloads_allowed,
                                     const runtime::CancelFlag& cancel, const EnsureJavaOptions& options) {
  if (std::find(std::begin(kSupportedJavaMajors), std::end(kSupportedJavaMajors), major) == std::end(kSupportedJavaMajors)) {
    return fail(fmt::format("自动安装暂不支持 Java {}，请手动选择兼容 Java", major));
  }
  std::string configured_java;
  {
    // The path is copied inside this block so that the configuration lock is released before the
    // probes and downloads, which may take long.
    auto config = state.config.lock();
    if (!config) return fail("设置锁定失败");
    configured_java = (*config)->settings.java_path;
  }
  const auto roots = launcher_data_roots(state.data_dir);
  const std::string folder_name = java_runtime_folder_name(major, kJavaArch);

  // Held until the function returns. Searching before this point would let two callers both miss
  // the runtime and both download it.
  auto held = lock_for_major(major).acquire(cancel, state.timeouts.cancel_poll);
  if (!held) return fail(kInstallCancelled);

  for (const auto& root : roots) {
    // The folder name alone is not trusted: a runtime that no longer starts or reports another
    // major is passed over.
    auto found = find_runtime_executable(root / "runtimes" / folder_name);
    if (found && java_major_version(*found, state.timeouts.java_probe) == major) return *found;
  }
  const fs::path other = other_java(configured_java);
  if (java_major_version(other, state.timeouts.java_probe) == major) return other;
  if (!downloads_allowed) return fail(fmt::format("离线启动需要 Java {}。请先联网启动一次，自动准备运行时。", major));

  // An empty list is valid and leads to the metadata request below; malformed text ends the call
  // here.
  auto manifest = parse_java_packages(options.manifest);
  if (!manifest) return fail("内置 Java 目录损坏");
  auto chosen = choose_install_root(roots, folder_name);
  if (!chosen) return fail(std::move(chosen.error()));
  const auto& [first_root, root] = *chosen;
  // The archive lives under the chosen root and is read from there even if the installation ends
  // up in a later one.
  const fs::path download = root / java_download_relative_path(folder_name);

  std::string builtin_failure;
  bool downloaded = false;
  const auto row = std::find_if(manifest->begin(), manifest->end(), [&](const JavaPackage& p) {
    return p.major == major && p.os == kJavaOs && p.arch == kJavaArch;
  });
  if (row != manifest->end()) {
    auto done = download_java_package(state, *row, download, cancel);
    downloaded = done.has_value();
    if (!done) builtin_failure = done.error();
  }
  if (!downloaded) {
    // A cancelled download also arrives here as a failure; without this check a metadata request
    // would follow it.
    if (runtime::is_cancelled(cancel)) return fail(kInstallCancelled);
    auto latest = fetch_latest_java_package(state, major, kJavaArch, kJavaOs, cancel);
    // A package described by the metadata must pass the same check as others before its address is
    // used. Folding a failed request into the same Status lets one line report either problem
    // after the manifest's own failure.
    Status checked = latest ? check_java_package(*latest) : Status(fail(latest.error()));
    if (!checked) return fail(fmt::format("{}\n{}", builtin_failure, checked.error()));
    Q_TRY(download_java_package(state, *latest, download, cancel));
  }
  return install_into_roots(state, roots, first_root, folder_name, download, major, cancel);
}

}  // namespace quendari::install
