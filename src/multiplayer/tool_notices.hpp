#pragma once
// The notice files written beside every installed copy of the outside tool,
// in this order: its licence (GNU AGPL v3), a read-me, the network library's
// licence (GNU LGPL v3) and where the sources of both are.
#include <string_view>
#include <utility>
#include <vector>

namespace quendari::multiplayer {

// (file name, content) pairs for the tool version and network library version.
std::vector<std::pair<std::string_view, std::string>> tool_notice_files(std::string_view version,
                                                                         std::string_view library_version);

}  // namespace quendari::multiplayer
