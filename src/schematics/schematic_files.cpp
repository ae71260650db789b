/*
 * Decides which names may be schematics and finds their place under an instance's game folder. A
 * lookup goes from the cheapest check to the most specific: the name rules run before the disk is
 * touched, then the folder and its parents are checked for links, and last the entry itself must
 * be a regular file. Each step returns its own error text, and the first failure ends the lookup.
 */
#include "schematics/schematic_files.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "core/system_error.hpp"
#include "core/unicode_trim.hpp"
#include "core/utf8.hpp"
#include "state/file_safety.hpp"

namespace quendari::schematics {

namespace fs = std::filesystem;

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Works on bytes and lets others from 0x80 up pass, so names in Chinese are accepted.
bool has_forbidden_character(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < name.size()) {
      const auto next = static_cast<unsigned char>(name[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
    if (std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos) return true;
  }
  return false;
}

// The stem ends at the first dot, so "nul.tar.schem" is caught as NUL. Only one digit may follow
// COM or LPT: "COM10" has five characters and passes.
bool is_reserved_stem(std::string_view name) {
  std::string stem;
  for (char c : name.substr(0, name.find('.'))) stem.push_back(ascii_upper(c));
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '0' &&
         stem[3] <= '9';
}

}  // namespace

// The result views a literal from the loop below and not the argument, so it stays valid after
// file_name is gone.
std::optional<std::string_view> schematic_kind(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view extension = file_name.substr(dot + 1);
  if (!is_valid_utf8(extension)) return std::nullopt;
  std::string lower;
  for (char c : extension) lower.push_back(ascii_lower(c));
  for (std::string_view kind : {"schem", "schematic", "litematic"}) {
    if (lower == kind) return kind;
  }
  return std::nullopt;
}

Status check_import_file_name(std::string_view file_name) {
  // The 240 counts bytes, and a Chinese character usually takes three. This check comes before the
  // reserved names, so "CON.txt" gets the general message.
  if (file_name.empty() || file_name.size() > 240 || trim_unicode_whitespace(file_name) != file_name ||
      has_forbidden_character(file_name) || !schematic_kind(file_name)) {
    return fail(kBadFileName);
  }
  if (is_reserved_stem(file_name)) return fail(kReservedFileName);
  return ok();
}

Result<fs::path> ensure_schematics_folder(const fs::path& game_dir, bool create) {
  // Walks from the game folder up to the root, where parent_path() returns the path itself, so a
  // link at any level is refused.
  for (fs::path dir = game_dir;; dir = dir.parent_path()) {
    if (auto checked = state::refuse_reparse_point(dir); !checked) return fail(std::move(checked.error()));
    if (dir == dir.parent_path()) break;
  }
  auto folder = state::guarded_path_check(game_dir, "schematics");
  if (!folder) return folder;
  if (create) {
    std::error_code ec;
    // The error_code form reports failure through the Result instead of throwing.
    fs::create_directories(*folder, ec);
    if (ec) return fail("无法创建原理图文件夹：" + system_error_text(ec.value()));
  }
  struct stat info {};
  // A missing folder makes stat() fail and is let through, so without create the caller may get a
  // path that does not exist yet.
  if (::stat(folder->c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
    return fail("schematics 不是文件夹，请先检查实例目录。");
  }
  // Checked again because the folder may have been created since the first check.
  return state::guarded_path_check(game_dir, "schematics");
}

Result<fs::path> check_schematic_path(const fs::path& game_dir, std::string_view file_name) {
  if (auto name = check_import_file_name(file_name); !name) return fail(std::move(name.error()));
  auto folder = ensure_schematics_folder(game_dir, false);
  if (!folder) return folder;
  auto path = state::guarded_path_check(*folder, file_name);
  if (!path) {
    // A link in the schematic's own place is the missing-file case here.
    struct stat info {};
    // lstat() describes the link itself, where stat() would follow it. Other refusals keep the
    // message from the guard.
    if (::lstat((*folder / file_name).c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return fail(kSchematicMissing);
    return path;
  }
  auto entry = state::refuse_reparse_point(*path);
  if (!entry) return fail(kSchematicMissing);
  if (entry->is_directory()) return fail(kSchematicNotFile);
  // A FIFO, socket or device is no schematic either.
  if (!entry->is_regular()) return fail(kSchematicNotFile);
  return path;
}

}  // namespace quendari::schematics
