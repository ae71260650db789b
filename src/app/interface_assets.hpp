#pragma once
// Serves the embedded interface the way both the window and the loopback
// channel do: path resolution, fresh decompression per request, and the
// content-security policy on every page.
#include <string>

#include "app/embedded_files.hpp"
#include "platform/channel/http_channel.hpp"

namespace quendari::app {

// `channel_origin` goes into the policy's connect-src.
platform::HttpChannel::AssetResolver make_interface_resolver(std::string channel_origin,
                                                             const EmbeddedFiles& files = interface_files());

}  // namespace quendari::app
