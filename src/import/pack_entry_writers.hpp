#pragma once
// The files of an extraction written by several threads at once, each with
// its own reader of the archive: inflating and creating thousands of files is
// where an extraction spends its time, and one thread leaves the rest of the
// machine idle.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/result.hpp"
#include "formats/zip_archive.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::import {

inline constexpr std::size_t kPackExtractThreads = 4;

// One file entry that passed every check, to be written to `target`.
struct PlannedEntry {
  std::uint64_t index = 0;  // in the archive
  std::filesystem::path target;
  std::uint64_t size = 0;   // declared
};

// Writes the planned entries, each through its own 8 KiB buffer and held to
// its declared size; entries are taken in plan order and the flag is read
// before each. `archive` is the caller's reader of `archive_path`; the other
// threads open their own. Answers the failure of the earliest failed entry in
// plan order, as writing them one by one would have; no entry is started
// after a failure, but later ones already started are finished. Every thread
// has ended when this returns.
Status write_planned_entries(const formats::ZipArchive& archive, const std::filesystem::path& archive_path,
                             const std::vector<PlannedEntry>& plan, const runtime::CancelFlag& cancel);

}  // namespace quendari::import
