#pragma once
// What every download shares: the download client settings, the process-wide
// compatible client, the limit of simultaneous transfers and the cancel watch.
#include <chrono>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "net/http_client.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::net {

// Transfers (single streams and segments together) running at once.
inline constexpr std::size_t DOWNLOAD_PERMITS = 32;

// https targets only, at most three followed.
Status download_redirect_policy(const std::string& target, const std::vector<std::string>& visited);

// The download client settings; callers may add their own before building.
ClientBuilder download_client_builder();

// One client per process built from download_client_builder(), or its error
// text; the outcome of the first build stays for the life of the process.
Result<Client> shared_download_client();

using DownloadPermit = runtime::FifoSemaphore::Permit;

// Waits, first come first served, for one of the DOWNLOAD_PERMITS. Gives up
// with "已取消下载。" when `cancel` is set while waiting.
Result<DownloadPermit> acquire_download_permit(const runtime::CancelFlag& cancel = nullptr);

// Returns once the flag is set, looking every `poll`.
void wait_for_cancel(const runtime::CancelFlag& flag, std::chrono::milliseconds poll = std::chrono::milliseconds(120));

}  // namespace quendari::net
