#pragma once
// The character set Java decodes its command line and argument files with:
// the codeset of the launcher's own locale (what the game inherits).
#include <string>

namespace quendari::platform {

// "UTF-8", "GBK", "ANSI_X3.4-1968" (the C locale) and so on.
std::string launcher_locale_codeset();

}  // namespace quendari::platform
