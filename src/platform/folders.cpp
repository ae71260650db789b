/*
 * Works out the per-user folders from the environment, falling back to fixed places under the home
 * folder. Nothing is created or checked for existence here, and a missing home folder is passed on
 * as the error.
 */
#include "platform/folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "core/product.hpp"

namespace quendari::platform {

Result<std::filesystem::path> profile_folder() {
  // An empty HOME counts as unset; the password entry of the effective user is asked next.
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_dir && *pw->pw_dir) return std::filesystem::path(pw->pw_dir);
  return fail("找不到用户主目录");
}

Result<std::filesystem::path> roaming_folder() {
  // XDG says a relative value is to be ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return std::filesystem::path(xdg);
  auto home = profile_folder();
  if (!home) return fail(home.error());
  return *home / ".local" / "share";
}

Result<std::filesystem::path> data_folder() {
  auto roaming = roaming_folder();
  if (!roaming) return fail(roaming.error());
  return *roaming / product::identifier;
}

Result<std::filesystem::path> local_state_folder() {
  // An unset, empty or relative value falls through to the home folder.
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg == '/')
    return std::filesystem::path(xdg) / product::identifier;
  auto home = profile_folder();
  if (!home) return fail(home.error());
  return *home / ".local" / "state" / product::identifier;
}

}  // namespace quendari::platform
