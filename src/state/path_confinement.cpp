#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "core/system_error.hpp"
#include "state/file_safety.hpp"
#include "state/path_confiner.hpp"

namespace quendari::state {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNotRelative = "只允许工作目录内的相对路径。";
constexpr const char* kEscapes = "路径不能跳出工作目录。";
constexpr const char* kFollowsLink = "自动化不允许跟随符号链接。";

// Splits a "/"-separated relative text into plain names. Empty components
// (doubled or trailing "/") and "." inside the path are dropped; a root, a
// leading "." or any ".." could leave the base and is refused.
Result<std::vector<std::string>> plain_components(std::string_view rel) {
  if (rel.empty() || rel.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) {
    return fail(kNotRelative);
  }
  if (rel.front() == '/') return fail(kEscapes);
  std::vector<std::string> names;
  bool first = true;
  std::size_t start = 0;
  while (start <= rel.size()) {
    std::size_t end = rel.find('/', start);
    if (end == std::string_view::npos) end = rel.size();
    const std::string_view name = rel.substr(start, end - start);
    if (name == "..") return fail(kEscapes);
    if (name == ".") {
      if (first) return fail(kEscapes);
    } else if (!name.empty()) {
      names.emplace_back(name);
    }
    first = false;
    start = end + 1;
  }
  return names;
}

Result<fs::path> canonical_path(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) return fail(system_error_text(ec.value()));
  return canonical;
}

EntryMetadata metadata_of(const struct stat& st) {
  EntryMetadata meta;
  if (S_ISREG(st.st_mode)) meta.kind = fs::file_type::regular;
  else if (S_ISDIR(st.st_mode)) meta.kind = fs::file_type::directory;
  else if (S_ISLNK(st.st_mode)) meta.kind = fs::file_type::symlink;
  else if (S_ISFIFO(st.st_mode)) meta.kind = fs::file_type::fifo;
  else if (S_ISSOCK(st.st_mode)) meta.kind = fs::file_type::socket;
  else if (S_ISBLK(st.st_mode)) meta.kind = fs::file_type::block;
  else if (S_ISCHR(st.st_mode)) meta.kind = fs::file_type::character;
  else meta.kind = fs::file_type::unknown;
  meta.mode = st.st_mode;
  meta.size = static_cast<std::uint64_t>(st.st_size);
  meta.device = st.st_dev;
  meta.inode = st.st_ino;
  return meta;
}

}  // namespace

PathConfiner::PathConfiner(const fs::path& base) : base_(canonical_path(base)) {}

// Below a canonical base, plain names reach outside it only through a link;
// so every existing component's own type is all there is to check.
Result<fs::path> PathConfiner::confine(std::string_view rel) {
  auto names = plain_components(rel);
  if (!names) return fail(std::move(names.error()));
  if (!base_) return fail(base_.error());

  fs::path current = *base_;
  for (const auto& name : *names) {
    current /= name;
    if (folders_.contains(current.native())) continue;
    struct stat own {};
    // Names that do not exist yet are what the caller is about to create.
    if (::lstat(current.c_str(), &own) != 0) continue;
    if (S_ISLNK(own.st_mode)) return fail(kFollowsLink);
    if (S_ISDIR(own.st_mode)) folders_.insert(current.native());
  }
  return current;
}

Result<fs::path> confine_relative_path(const fs::path& base, std::string_view rel) {
  return PathConfiner(base).confine(rel);
}

Result<fs::path> guarded_path_check(const fs::path& base, std::string_view rel) {
  if (auto base_meta = refuse_reparse_point(base); !base_meta) return fail(std::move(base_meta.error()));
  auto confined = confine_relative_path(base, rel);
  if (!confined) return confined;
  auto canonical_base = canonical_path(base);
  if (!canonical_base) return fail(std::move(canonical_base.error()));

  // confine_relative_path accepted rel, so its components are plain names.
  const auto names = plain_components(rel);
  fs::path current = *canonical_base;
  for (const auto& name : *names) {
    current /= name;
    struct stat own {};
    if (::lstat(current.c_str(), &own) != 0) continue;
    if (auto meta = refuse_reparse_point(current); !meta) return fail(std::move(meta.error()));
  }
  return confined;
}

// On Linux the only entry that redirects a path elsewhere is the symbolic
// link. Windows also has junctions, whose refusal text ("目录包含目录联接…")
// therefore has no counterpart here: nothing on Linux behaves like one.
Result<EntryMetadata> refuse_reparse_point(const fs::path& path) {
  struct stat own {};
  if (::lstat(path.c_str(), &own) != 0) return fail(last_system_error());
  if (S_ISLNK(own.st_mode)) return fail("目录包含符号链接，已停止删除，避免影响其他位置。");
  return metadata_of(own);
}

}  // namespace quendari::state
