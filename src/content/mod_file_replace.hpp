#pragma once
// Exchanging a mod jar for its verified update: the new jar is staged beside
// the old one, the old one set aside under a hidden name until the new one is
// in place, and put back when a later step fails. A file that appears at a
// target meanwhile is never overwritten.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quendari::content {

// The steps that touch `mods`, for the test seam.
enum class ReplaceStep {
  copy_staged,           // the download copied to ".quendari-new-<uuid>"
  set_old_aside,         // old jar renamed to ".quendari-old-<uuid>"
  move_new_in,           // staged copy renamed to the new name
  restore_after_move,    // set-aside jar renamed back after a failed move
  delete_old,            // set-aside jar deleted
  delete_new,            // new jar deleted after a failed delete of the old one
  restore_after_delete,  // set-aside jar renamed back after that
};

// Test seam: called before each step; a non-zero answer makes the step fail
// with that error number. Nothing else sets it.
void set_replace_fault_hook(std::function<int(ReplaceStep)> hook);

// Replaces mods/<old_name> by the downloaded file as mods/<new_name>.
// `old_sha1` is what the old jar must still hash to; `new_sha1` what the
// staged copy must hash to (40 lower-case hex digits each).
Status replace_mod_file(const std::filesystem::path& game_dir, std::string_view old_name, std::string_view new_name,
                        const std::filesystem::path& downloaded, std::string_view old_sha1, std::string_view new_sha1,
                        std::string_view uuid);

}  // namespace quendari::content
