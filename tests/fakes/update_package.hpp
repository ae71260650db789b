#pragma once
// Update packages made at test time: a gzip tar of an install tree.
#include <string>
#include <vector>

namespace quendari::fakes {

struct PackageEntry {
  std::string name;
  std::string content;
  unsigned mode = 0644;
  enum class Kind { file, folder, symlink, hardlink, fifo } kind = Kind::file;
  std::string link_target{};  // for links
};

// The entries as a gzip tar (or a plain tar when `gzip` is false).
std::string make_update_package(const std::vector<PackageEntry>& entries, bool gzip = true);

// A working tree: an executable `quendari` (a shell script with `script` as
// its body) and the install marker.
std::vector<PackageEntry> launcher_tree(const std::string& script = "#!/bin/sh\nexit 0\n");

}  // namespace quendari::fakes
