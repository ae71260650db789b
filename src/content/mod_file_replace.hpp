#pragma once
// Exchanging a mod jar for its verified update so that a crash at any point
// leaves one working jar under its own name: the new jar is staged beside the
// old one and a small record of the update is written first; the new jar then
// takes its final name (an atomic exchange when the name stays) before the
// old one goes. At start-up the record says how to finish or undo an update
// that was cut off. A file that appears at a target meanwhile is never
// overwritten.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quendari::content {

// The steps that touch `mods`, for the test seam.
enum class ReplaceStep {
  copy_staged,           // the download copied to ".quendari-new-<uuid>"
  move_new_in,           // staged copy renamed to the new name (exchanged with the old jar when the name stays)
  delete_old,            // old jar deleted
  delete_new,            // new jar deleted after a failed delete of the old one
  restore_after_delete,  // old jar exchanged back after that (same name)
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

// Finishes or undoes what an interrupted replacement left in <game_dir>/mods:
// the staged copy goes, and where the new jar already holds its name the old
// one goes too. Links are never followed.
void recover_interrupted_mod_updates(const std::filesystem::path& game_dir);

}  // namespace quendari::content
