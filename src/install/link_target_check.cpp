/*
 * Walks a link target component by component, tracking the folder reached so far, and refuses it
 * when a ".." would climb above the tree or undo something other than a real folder on disk.
 */
#include "install/link_target_check.hpp"

#include <sys/stat.h>

namespace quendari::install {

namespace fs = std::filesystem;

namespace {

// lstat does not follow a final link, so a link to a folder fails here.
bool is_real_folder(const fs::path& top, const std::vector<std::string>& parts) {
  fs::path path = top;
  for (const auto& part : parts) path /= part;
  struct stat own {};
  return ::lstat(path.c_str(), &own) == 0 && S_ISDIR(own.st_mode);
}

}  // namespace

bool link_target_stays_inside(const fs::path& top, std::vector<std::string> folder, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  std::string_view rest = target;
  while (true) {
    const auto slash = rest.find('/');
    const std::string part(rest.substr(0, slash));
    if (part == "..") {
      // With `folder` {"a"}, "../b" needs top/a to be a real folder and then leaves {"b"}.
      if (folder.empty() || !is_real_folder(top, folder)) return false;
      folder.pop_back();
    } else if (!part.empty() && part != ".") {
      folder.push_back(part);
    }
    if (slash == std::string_view::npos) return true;
    rest.remove_prefix(slash + 1);
  }
}

}  // namespace quendari::install
