#pragma once
// The steps of install_version, one file each.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "install/install_version.hpp"
#include "install/library_resolution.hpp"
#include "net/http_client.hpp"

namespace quendari::install {

// Steps 5 to 12: the version list, the game's record downloaded into the store
// and parsed. Answers the resolved game identifier and its record.
struct GameRecord {
  std::string id;
  nlohmann::json record;
};
Result<GameRecord> fetch_game_record(const net::Client& client, const std::filesystem::path& root,
                                     std::string version, const runtime::CancelFlag& cancel);

// Steps 14 to 19: libraries, client jar, logging configuration and assets
// (the index is downloaded at once), without repeated destinations.
Result<std::vector<DownloadItem>> build_download_list(const net::Client& client, const std::filesystem::path& root,
                                                      const GameRecord& game, const std::string& launch_id,
                                                      const runtime::CancelFlag& cancel);

// Step 21: at most `threads` downloads at once. The first failure stops the
// others, which are waited for before it is answered. `progress(done)` is
// called in order after every 12th file and after the last.
Status download_all(const net::Client& client, const std::vector<DownloadItem>& items, std::size_t threads,
                    const runtime::CancelFlag& cancel, std::chrono::milliseconds poll,
                    const std::function<void(std::size_t done)>& progress);

// Reads a downloaded JSON file; the system's or the parser's text on failure.
Result<nlohmann::json> read_json_file(const std::filesystem::path& file);

}  // namespace quendari::install
