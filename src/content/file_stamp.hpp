#pragma once
// The change stamp of an inventory file: its size and last-write time, so an
// unchanged file is recognised without reading it. Mods and packs share it;
// stamps are only ever compared with stamps made here.
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace quendari::content {

// "<size>:Some(SystemTime { intervals: N })" with N the time as 100-ns
// intervals since 1601-01-01 UTC, or "<size>:None" without a time.
std::string file_stamp(std::uint64_t size, const std::optional<timespec>& modified);

// The stamp of the entry described by `own` (its own metadata: a link is not followed).
std::string file_stamp(const struct stat& own);

}  // namespace quendari::content
