#include "accounts/local_skin_routes.hpp"

#include "core/utf8.hpp"

namespace quendari::accounts {

LocalSkinReply make_local_skin_reply(int status, std::string_view content_type, std::shared_ptr<const std::string> body) {
  // The reason phrase is "OK" for every status, 204 included: the agent only
  // looks at the code.
  std::string head = "HTTP/1.1 " + std::to_string(status) + " OK\r\nContent-Type: " + std::string(content_type) +
                     "\r\nContent-Length: " + std::to_string(body->size()) +
                     "\r\nConnection: close\r\nX-Content-Type-Options: nosniff\r\n\r\n";
  return {std::move(head), std::move(body)};
}

std::string local_skin_request_target(std::string_view request) {
  const std::string text = utf8_lossy(request);
  std::string_view line(text);
  line = line.substr(0, line.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; };
  std::size_t at = 0;
  const auto next_word = [&]() -> std::string_view {
    while (at < line.size() && is_space(line[at])) ++at;
    const std::size_t start = at;
    while (at < line.size() && !is_space(line[at])) ++at;
    return line.substr(start, at - start);
  };
  if (next_word().empty()) return {};
  std::string_view target = next_word();
  return std::string(target.substr(0, target.find('?')));
}

const LocalSkinReply& LocalSkinRoutes::route(std::string_view request) const {
  const std::string target = local_skin_request_target(request);
  if (target.empty()) return fallback;
  auto it = by_target.find(target);
  return it == by_target.end() ? fallback : it->second;
}

}  // namespace quendari::accounts
