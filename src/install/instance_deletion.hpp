#pragma once
// Deleting a managed instance for good: its folder with every world, its
// runtime scratch folder, its archive records, its list entry and its failure
// record. Every check runs before anything is touched, and the order of the
// removals leaves a state that running the command again finishes.
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/result.hpp"
#include "state/app_state.hpp"

namespace quendari::install {

// `confirmation_path` is the folder text the user confirmed; it must still be
// the instance's folder exactly.
Status delete_instance(state::AppState& state, std::string_view id, std::string_view confirmation_path);

// Test seam: runs before each folder removal of a deletion; a non-zero error
// number fails that removal without removing anything.
void set_instance_removal_hook(std::function<int(const std::filesystem::path& folder)> hook);

}  // namespace quendari::install
