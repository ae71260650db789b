/*
 * Turns a request path into a ready asset: the path is resolved against the embedded table, the
 * body is unpacked, and an HTML file also gets a policy header built from the origin and its own
 * script sources.
 */
#include "app/interface_assets.hpp"

#include "app/content_policy.hpp"

namespace quendari::app {

platform::HttpChannel::AssetResolver make_interface_resolver(std::string channel_origin, const EmbeddedFiles& files) {
  // The table is captured by reference, so it must outlive the resolver; the origin is moved in
  // and owned.
  return [origin = std::move(channel_origin), &files](std::string_view request_path) -> std::optional<platform::Asset> {
    auto path = resolve_interface_path(request_path, [&](std::string_view p) { return files.find(p) != nullptr; });
    if (!path) return std::nullopt;
    const auto* file = files.find(*path);
    auto body = files.content(*path);
    if (!file || !body) return std::nullopt;
    platform::Asset asset;
    asset.body = std::move(*body);
    asset.content_type = std::string(file->mime);
    if (file->mime == "text/html")
      asset.headers.emplace_back("Content-Security-Policy", page_policy(origin, file->csp_sources));
    return asset;
  };
}

}  // namespace quendari::app
