/*
 * Builds launch scripts as plain strings and, for the shell form, puts one on disk. The builders
 * touch no files and quote what they are given; write_offline_launch_script finds the executable,
 * checks the id before it becomes part of a path, then writes the text and sets the mode. The
 * executable override is the only shared state, and exe_mutex guards both its reader and its
 * writer.
 */
#include "install/offline_scripts.hpp"

#include <sys/stat.h>

#include <mutex>

#include "core/system_error.hpp"
#include "core/utf8.hpp"
#include "state/file_safety.hpp"

namespace quendari::install {

namespace fs = std::filesystem;

namespace {

std::mutex exe_mutex;
fs::path& test_executable() {
  static fs::path exe;
  return exe;
}

Result<std::string> executable_path() {
  {
    // The lock covers just the override; the link is read after it is released.
    std::lock_guard lock(exe_mutex);
    if (!test_executable().empty()) return test_executable().string();
  }
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(system_error_text(ec.value()));
  return utf8_lossy(exe.string());
}

// POSIX shell literal: ' closes the quote, \' adds a quote, ' reopens.
std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// PowerShell literal string: a quote inside is doubled.
std::string powershell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

}  // namespace

bool is_script_safe_id(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id) {
    // Plain ASCII ranges keep the answer independent of the locale, and each byte of a multi-byte
    // character is refused.
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!safe) return false;
  }
  return true;
}

std::string build_shell_script(std::string_view exe, std::string_view id) {
  // exec replaces the shell, so whoever runs the script gets the launcher's own exit status.
  return "#!/bin/sh\n" + std::string(kScriptComment) + "\nexec " + shell_quote(exe) + " --launch-offline " +
         shell_quote(id) + "\n";
}

std::string build_powershell_script(std::string_view exe, std::string_view id) {
  // Windows PowerShell needs the mark to read the non-ASCII comment as UTF-8. The last line passes
  // the launcher's exit status on.
  return "\xEF\xBB\xBF" + std::string(kScriptComment) + "\r\n& " + powershell_quote(exe) + " --launch-offline " +
         powershell_quote(id) + "\r\nexit $LASTEXITCODE\r\n";
}

std::string build_cmd_wrapper(std::string_view id) {
  // The id goes in unescaped, so it must already satisfy is_script_safe_id.
  return "@echo off\r\npowershell.exe -NoLogo -NoProfile -ExecutionPolicy Bypass -File \"%~dp0" + std::string(id) +
         ".ps1\"\r\n";
}

fs::path offline_script_path(const state::AppState& state, std::string_view id) {
  return state.data_dir / "launch-scripts" / (std::string(id) + ".sh");
}

Status write_offline_launch_script(state::AppState& state, const state::Instance& instance) {
  auto exe = executable_path();
  if (!exe) return fail(std::move(exe.error()));
  if (!is_script_safe_id(instance.id)) return fail(kScriptIdUnsuitable);
  const fs::path script = offline_script_path(state, instance.id);
  Q_TRY(state::write_file_atomically(script, build_shell_script(*exe, instance.id)));
  // The mode is set on the final path, so this has to follow the write.
  if (::chmod(script.c_str(), 0755) != 0) return fail(last_system_error());
  return ok();
}

void set_script_executable_for_test(fs::path exe) {
  std::lock_guard lock(exe_mutex);
  test_executable() = std::move(exe);
}

}  // namespace quendari::install
