/*
 * Fills one policy template for both public functions, which differ only in whether further script
 * sources follow 'self'.
 */
#include "app/content_policy.hpp"

#include <fmt/format.h>

namespace quendari::app {

namespace {

std::string build(std::string_view channel_origin, std::string_view script_sources) {
  std::string script_src = "'self'";
  // The separating space is added only when a source follows it: "'sha256-x'" gives "script-src
  // 'self' 'sha256-x'", and no sources leave plain "script-src 'self'".
  if (!script_sources.empty()) script_src = fmt::format("{} {}", script_src, script_sources);
  return fmt::format(
      "default-src 'self'; script-src {}; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
      "font-src 'self'; connect-src ipc: {}; object-src 'none'; frame-src 'none'; base-uri 'self'",
      script_src, channel_origin);
}

}  // namespace

std::string content_security_policy(std::string_view channel_origin) { return build(channel_origin, {}); }

std::string page_policy(std::string_view channel_origin, std::string_view script_sources) {
  return build(channel_origin, script_sources);
}

}  // namespace quendari::app
