#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "core/system_error.hpp"
#include "state/file_safety.hpp"

namespace quendari::state {

namespace fs = std::filesystem;

namespace {

bool is_dot_entry(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// The names in a folder, read through a descriptor opened without following a
// link in the last component.
Result<std::vector<std::string>> list_names(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(last_system_error());
  DIR* stream = ::fdopendir(fd);
  if (!stream) {
    const int error_number = errno;
    ::close(fd);
    return fail(system_error_text(error_number));
  }
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (!entry) break;
    if (!is_dot_entry(entry->d_name)) names.emplace_back(entry->d_name);
  }
  const int error_number = errno;
  ::closedir(stream);
  if (error_number != 0) return fail(system_error_text(error_number));
  return names;
}

// One open folder of the removal walk and its name inside its parent.
struct OpenFolder {
  DIR* stream;
  std::string name;
};

void close_all(std::vector<OpenFolder>& stack) {
  for (auto& folder : stack) ::closedir(folder.stream);
  stack.clear();
}

}  // namespace

Status check_tree_deletable(const fs::path& root, std::size_t max_depth, std::uint64_t max_entries) {
  std::vector<std::pair<fs::path, std::size_t>> pending{{root, 0}};
  std::uint64_t examined = 0;
  while (!pending.empty()) {
    auto [path, depth] = std::move(pending.back());
    pending.pop_back();
    // Bounded before anything of the entry is read, so a hostile tree cannot
    // make this walk run for ever.
    if (depth > max_depth || examined >= max_entries) {
      return fail("目录过深或文件过多，已停止删除。请手动检查此目录。");
    }
    auto meta = refuse_reparse_point(path);
    if (!meta) return fail(std::move(meta.error()));
    if (meta->is_directory()) {
      auto names = list_names(path);
      if (!names) return fail(std::move(names.error()));
      for (auto& name : *names) pending.emplace_back(path / name, depth + 1);
    } else if (!meta->is_regular()) {
      return fail("目录包含特殊文件，已停止删除。");
    }
    ++examined;
  }
  return ok();
}

Status remove_tree_no_follow(const fs::path& path) {
  struct stat own {};
  if (::lstat(path.c_str(), &own) != 0) {
    if (errno == ENOENT) return ok();
    return fail(last_system_error());
  }
  // A link (even one to a folder) or a file: remove the entry itself.
  if (!S_ISDIR(own.st_mode)) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(last_system_error());
    return ok();
  }

  const int root_fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (root_fd < 0) return fail(last_system_error());
  DIR* root_stream = ::fdopendir(root_fd);
  if (!root_stream) {
    const int error_number = errno;
    ::close(root_fd);
    return fail(system_error_text(error_number));
  }

  // Every step goes through the descriptor of the folder being emptied, so a
  // name swapped for a link meanwhile is removed as a link, never followed.
  std::vector<OpenFolder> stack{{root_stream, {}}};
  auto failed = [&stack](int error_number) {
    close_all(stack);
    return fail(system_error_text(error_number));
  };
  while (!stack.empty()) {
    DIR* stream = stack.back().stream;
    const int dir_fd = ::dirfd(stream);
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (!entry) {
      if (errno != 0) return failed(errno);
      std::string name = std::move(stack.back().name);
      ::closedir(stream);
      stack.pop_back();
      if (!stack.empty() && ::unlinkat(::dirfd(stack.back().stream), name.c_str(), AT_REMOVEDIR) != 0 &&
          errno != ENOENT) {
        return failed(errno);
      }
      continue;
    }
    if (is_dot_entry(entry->d_name)) continue;
    const std::string name = entry->d_name;
    struct stat st {};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return failed(errno);
    }
    if (!S_ISDIR(st.st_mode)) {
      if (::unlinkat(dir_fd, name.c_str(), 0) != 0 && errno != ENOENT) return failed(errno);
      continue;
    }
    const int child_fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child_fd < 0) return failed(errno);
    DIR* child = ::fdopendir(child_fd);
    if (!child) {
      const int error_number = errno;
      ::close(child_fd);
      return failed(error_number);
    }
    stack.push_back({child, name});
  }
  if (::rmdir(path.c_str()) != 0 && errno != ENOENT) return fail(last_system_error());
  return ok();
}

TempDirGuard::~TempDirGuard() {
  if (!path_.empty()) (void)remove_tree_no_follow(path_);
}

}  // namespace quendari::state
