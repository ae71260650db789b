#pragma once
// One request for the update feed through one client.
#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "net/http_client.hpp"
#include "platform/runtime/runtime.hpp"
#include "update/update_check.hpp"

namespace quendari::update {

struct FeedError {
  std::string message;
  // Another network connection might succeed.
  bool connection_dependent = false;
};

// The feed address on the update host for the running version.
std::string update_feed_url(std::string_view running_version);

// GET of the feed (Cache-Control: no-cache, `total` for the whole request),
// read and judged against the running version.
std::expected<UpdateCheck, FeedError> fetch_update_feed(const net::Client& client, const std::string& url,
                                                        std::string_view running_version,
                                                        std::chrono::milliseconds total,
                                                        const runtime::CancelFlag& cancel = nullptr);

}  // namespace quendari::update
