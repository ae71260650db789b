#pragma once
// The files of an extraction written by several threads at once, each with
// its own reader of the archive, while the entries are still being checked:
// inflating and creating thousands of files is where an extraction spends its
// time, and one thread leaves the rest of the machine idle.
#include <cstdint>
#include <filesystem>
#include <memory>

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

// Entries are written in the order they are queued, each through its own
// 8 KiB buffer and held to its declared size; the flag is read before each.
// After a failure no entry is started any more, but those already started
// are finished; the answer is then the failure of the earliest failed entry
// in queue order, as writing them one by one would have given.
class EntryWriters {
 public:
  // Starts the threads; each opens its own reader of `archive_path` (one that
  // cannot leaves its share to the others).
  EntryWriters(const std::filesystem::path& archive_path, const runtime::CancelFlag& cancel);
  // Drops what is still queued and waits for every thread.
  ~EntryWriters();
  EntryWriters(const EntryWriters&) = delete;
  EntryWriters& operator=(const EntryWriters&) = delete;

  // Queues one entry; the earliest failure so far once an entry has failed
  // (nothing is queued then).
  Status add(PlannedEntry entry);
  // Writes what is queued, the caller's thread helping with `archive` (its own
  // reader of the same file), and waits until nothing is being written.
  Status write_queued(const formats::ZipArchive& archive);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace quendari::import
