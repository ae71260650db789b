#pragma once
// What the local skin service answers: a fixed table from request target to a
// prepared reply. Built once at start; shared read-only by every connection.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quendari::accounts {

struct LocalSkinReply {
  std::string head;                          // status line and headers, blank line included
  std::shared_ptr<const std::string> body;   // shared with the other replies' owners
};

LocalSkinReply make_local_skin_reply(int status, std::string_view content_type, std::shared_ptr<const std::string> body);

// The target of a request: the second word of its first line, cut at the
// first "?"; empty when the line has fewer than two words.
std::string local_skin_request_target(std::string_view request);

struct LocalSkinRoutes {
  std::unordered_map<std::string, LocalSkinReply> by_target;
  LocalSkinReply fallback = make_local_skin_reply(204, "application/json", std::make_shared<const std::string>());

  const LocalSkinReply& route(std::string_view request) const;
};

}  // namespace quendari::accounts
