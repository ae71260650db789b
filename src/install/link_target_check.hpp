#pragma once
// Whether a relative link target stays inside a tree. Counting ".." against
// the link's depth is not enough once the tree holds other links: with
// "x -> ." in place, "x/x/../../.." climbs three real levels for a count of
// zero. So a ".." is only allowed right after a real folder already present,
// where it undoes exactly that step.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quendari::install {

// `folder`: the components, below `top`, of the (real) folder holding the link.
bool link_target_stays_inside(const std::filesystem::path& top, std::vector<std::string> folder,
                              std::string_view target);

}  // namespace quendari::install
