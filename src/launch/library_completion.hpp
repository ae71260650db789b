#pragma once
// Fetches the libraries a launch finds missing: a few at a time, and the
// first failure answers at once.
#include <vector>

#include "core/result.hpp"
#include "install/library_resolution.hpp"
#include "net/http_client.hpp"

namespace quendari::launch {

inline constexpr std::size_t kLibraryDownloadsInFlight = 4;

// Downloads every item; transfers still running when one fails are left to
// finish on their own (what they complete stays on disk), none starts after.
Status download_missing_libraries(std::shared_ptr<const net::Client> client,
                                  std::vector<install::DownloadItem> missing);

}  // namespace quendari::launch
