#pragma once
// The modpack a dropped link file names, fetched into the install's work
// folder as "downloaded.mrpack".
#include <cstdint>
#include <filesystem>

#include "core/result.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace quendari::import {

inline constexpr const char* kLinkedPackFileName = "downloaded.mrpack";
inline constexpr std::uint64_t kLinkedPackMaxBytes = 4'294'967'296;

// The path of the downloaded archive. `max_bytes` is the 4 GiB limit; tests
// shrink it. No progress events; a partial file is left to the work folder's
// removal.
Result<std::filesystem::path> download_pack_link(const state::AppState& state, const std::filesystem::path& link_file,
                                                 const std::filesystem::path& work_folder,
                                                 const runtime::CancelFlag& cancel,
                                                 std::uint64_t max_bytes = kLinkedPackMaxBytes);

}  // namespace quendari::import
