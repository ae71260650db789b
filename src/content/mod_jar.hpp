#pragma once
// Reading a mod jar's metadata entries.
#include <string>
#include <string_view>

#include "content/local_mod.hpp"

namespace quendari::content {

// Adds what the jar `name` in the folder `dir_fd` declares (JSON metadata
// first, then the TOML files) to `mod`. A file that is not a regular file or
// not a ZIP archive adds nothing.
void read_mod_jar_metadata(int dir_fd, const char* name, LocalMod& mod);

}  // namespace quendari::content
