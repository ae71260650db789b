#pragma once
// The content-security policy of the interface: the page runs only its own
// script, may use inline styles, shows images from itself and from data and
// blob addresses, and may connect to the command channel alone.
#include <string>
#include <string_view>

namespace quendari::app {

// The nine directives joined by "; ". `channel_origin` is the origin through
// which the page's command calls travel when they use HTTP.
std::string content_security_policy(std::string_view channel_origin);

// The policy sent with a served page: script-src extended by the page's own
// sources (its script hash). Empty additions give the plain policy.
std::string page_policy(std::string_view channel_origin, std::string_view script_sources);

}  // namespace quendari::app
