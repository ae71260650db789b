/*
 * Puts the companion jar and Fabric API into an instance's mods folder and reports the outcome as
 * text. install_companion_mod drives the rest: it checks the loader and the flag, finds the game
 * version, looks for a present jar, stages the embedded build in the cache, copies it into mods
 * and then turns to Fabric API. A failure of either jar becomes part of the report, while an
 * unknown instance or version and a cancellation end the run with an error. The rename hook is
 * shared by the whole process and guarded by its own mutex.
 */
#include "install/companion_mod.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <fmt/format.h>

#include <mutex>

#include "core/system_error.hpp"
#include "core/uuid.hpp"
#include "install/companion_builds.hpp"
#include "install/fabric_api_installer.hpp"
#include "install/instance_version.hpp"
#include "state/file_safety.hpp"
#include "state/state_file.hpp"

namespace quendari::install {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCancelled = "已取消。";

std::mutex rename_hook_mutex;
// Callers hold rename_hook_mutex while they use the returned reference.
std::function<void()>& rename_hook() {
  static std::function<void()> hook;
  return hook;
}

// Full Unicode lower-casing, so "TOLVAREN_GAME" and its kin in other scripts
// compare the way the user reads them.
std::string lower_name(std::string_view name) {
  std::string out;
  // The root locale keeps the result independent of the user's language; Turkish rules, for one,
  // would lower "I" to a dotless letter and break the name checks.
  icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

bool ends_with(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

// Copies `from` into the new file `to` (never an existing one) and flushes it.
Status copy_to_new_file(const fs::path& from, const fs::path& to) {
  // O_NOFOLLOW makes the open fail when the source itself is a symbolic link.
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return fail(last_system_error());
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (out < 0) {
    // errno is saved first because close may overwrite it.
    const int error_number = errno;
    ::close(in);
    return fail(system_error_text(error_number));
  }
  char buffer[65536];
  int error_number = 0;
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      error_number = errno;
      break;
    }
    if (got == 0) break;
    // write may take fewer bytes than asked. With 65536 read and 40000 written, the next round
    // writes the remaining 25536 from offset 40000.
    for (ssize_t done = 0; done < got;) {
      const ssize_t wrote = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
      if (wrote < 0) {
        if (errno == EINTR) continue;
        error_number = errno;
        break;
      }
      done += wrote;
    }
    // The break on a write error leaves just the inner loop, so the outer one has to be ended
    // here.
    if (error_number) break;
  }
  if (!error_number && ::fsync(out) != 0) error_number = errno;
  ::close(in);
  // close can report a late write error too; an earlier error is kept, since it is the cause.
  if (::close(out) != 0 && !error_number) error_number = errno;
  if (error_number) {
    ::unlink(to.c_str());
    return fail(system_error_text(error_number));
  }
  return ok();
}

// Whether the staged file is exactly the embedded build.
bool staged_copy_matches(const fs::path& staged, const CompanionBuild& build) {
  std::error_code ec;
  // symlink_status does not follow links, so a link in the cache counts as a mismatch even if its
  // target has the right bytes.
  const auto status = fs::symlink_status(staged, ec);
  if (ec || !fs::is_regular_file(status)) return false;
  if (fs::file_size(staged, ec) != build.bytes.size() || ec) return false;
  const int fd = ::open(staged.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  std::string bytes(build.bytes.size(), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
    // A read error or an early end leaves done short of the size. That counts as a mismatch and
    // costs no more than a rewrite.
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return done == bytes.size() && bytes == build.bytes;
}

}  // namespace

bool is_fabric_instance(std::string_view loader) {
  constexpr std::string_view kFabric = "fabric";
  // Equal lengths are what make indexing kFabric below valid.
  if (loader.size() != kFabric.size()) return false;
  for (std::size_t i = 0; i < loader.size(); ++i) {
    char c = loader[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kFabric[i]) return false;
  }
  return true;
}

std::vector<std::string> list_mod_file_names(const fs::path& game_dir) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(game_dir / "mods", ec);
  if (ec) return names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = lower_name(it->path().filename().string());
    // Other files are left out here, so both presence checks see nothing but names with these two
    // endings.
    if (ends_with(name, ".jar") || ends_with(name, ".jar.disabled")) names.push_back(std::move(name));
  }
  return names;
}

bool companion_mod_present(const fs::path& game_dir) {
  for (std::string_view name : list_mod_file_names(game_dir)) {
    while (name.ends_with(".disabled")) name.remove_suffix(std::string_view(".disabled").size());
    // The prefix must start the name but a version may follow it: "tolvaren_game-0.2.0.jar"
    // counts, "old-tolvaren_game.jar" does not.
    if (name.starts_with("tolvaren_game") && name.ends_with(".jar")) return true;
  }
  return false;
}

bool fabric_api_present(const fs::path& game_dir) {
  for (const auto& name : list_mod_file_names(game_dir)) {
    // Unlike the companion check, this accepts the text anywhere in the name, because a downloaded
    // jar may carry a prefix.
    if (name.find("fabric-api") != std::string::npos || name.find("fabric_api") != std::string::npos) return true;
  }
  return false;
}

Result<fs::path> pick_companion_jar(const fs::path& data_dir, std::string_view game_version) {
  const auto build = companion_build(game_version);
  if (!build) return fail(fmt::format("本启动器未内置 Minecraft {} 的 Tolvaren_game；已跳过联机模组自动安装。", game_version));
  const fs::path staged = data_dir / "cache" / "tolvaren_game" / std::string(game_version) / kCompanionJarName;
  // A staged copy is reused only when it is this release's build: a damaged
  // copy or one left by an older release would otherwise spread to every
  // later instance.
  if (staged_copy_matches(staged, *build)) return staged;
  Q_TRY(state::write_file_atomically(staged, build->bytes));
  return staged;
}

Status copy_companion_into_mods(const fs::path& game_dir, const fs::path& staged) {
  const fs::path mods = game_dir / "mods";
  std::error_code ec;
  fs::create_directories(mods, ec);
  if (ec) return fail(system_error_text(ec.value()));
  const fs::path target = mods / kCompanionJarName;
  struct stat existing {};
  // lstat also sees a dangling link, so whatever holds the name stops the copy, and that is a
  // success.
  if (::lstat(target.c_str(), &existing) == 0) return ok();
  // The temporary file sits in mods so that the rename stays on one file system. Its name does not
  // end in ".jar", so the presence checks ignore a leftover.
  const fs::path temp = mods / (".tolvaren-game-" + new_uuid_v4());
  Q_TRY(copy_to_new_file(staged, temp));
  {
    std::lock_guard lock(rename_hook_mutex);
    // The hook runs with the mutex held, so it must not call set_companion_rename_hook itself.
    if (rename_hook()) rename_hook()();
  }
  // The user's file wins even if it appeared after the check above.
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    // The error text is taken before unlink, which may change errno.
    const std::string error = last_system_error();
    ::unlink(temp.c_str());
    return fail(fmt::format("无法写入 Tolvaren_game：{}", error));
  }
  return ok();
}

void set_companion_rename_hook(std::function<void()> hook) {
  std::lock_guard lock(rename_hook_mutex);
  rename_hook() = std::move(hook);
}

Result<std::string> install_companion_mod(state::AppState& state, std::string_view instance_id,
                                          const runtime::CancelFlag& cancel) {
  auto instance = state::instance_by_id(state, instance_id);
  if (!instance) return fail(std::move(instance.error()));
  // An empty report means that the step does not apply to this instance; it is not an error.
  if (!instance->auto_tolvaren_game || !is_fabric_instance(instance->loader)) return std::string();
  if (runtime::is_cancelled(cancel)) return fail(kCancelled);
  auto game_version = detect_instance_game_version(state, *instance);
  if (!game_version) return fail(std::move(game_version.error()));

  std::vector<std::string> messages;
  const fs::path game_dir = instance->game_dir;
  // The three outcomes below add one message and go on, so Fabric API is still tried when the
  // companion jar could not be placed.
  if (companion_mod_present(game_dir)) {
    messages.emplace_back("Tolvaren_game 已在 mods");
  } else if (auto staged = pick_companion_jar(state.data_dir, *game_version); !staged) {
    messages.push_back(std::move(staged.error()));
  } else if (auto copied = copy_companion_into_mods(game_dir, *staged); copied) {
    messages.push_back(fmt::format("已安装 Tolvaren_game（匹配 {}）", *game_version));
  } else {
    messages.push_back(fmt::format("Tolvaren_game 写入失败：{}", copied.error()));
  }
  // Cancelling here returns an error, but a companion jar that was already copied stays in mods.
  if (runtime::is_cancelled(cancel)) return fail(kCancelled);

  if (fabric_api_present(game_dir)) {
    messages.emplace_back("Fabric API 已在 mods");
  } else if (auto api = install_fabric_api(state, instance->id, cancel); api) {
    messages.push_back(std::move(*api));
  } else {
    messages.push_back(fmt::format("Fabric API 未安装：{}", api.error()));
  }

  std::string report;
  for (const auto& message : messages) {
    if (!report.empty()) report += "；";
    report += message;
  }
  return report;
}

}  // namespace quendari::install
