/*
 * Binds the update code to the real network, feed, signing key and installer by filling one struct
 * of callables and strings. The feed address and the key are worked out once, when the struct is
 * built. The candidates and the install root are looked up anew at each call.
 */
#include "update/update_services.hpp"

#include "core/product.hpp"
#include "net/download_client.hpp"
#include "platform/install_root.hpp"
#include "platform/updater/minisign.hpp"
#include "platform/updater/package_install.hpp"
#include "state/file_safety.hpp"
#include "update/feed_fetch.hpp"

namespace quendari::update {

UpdateServices default_update_services() {
  UpdateServices services;
  services.compatible = net::shared_download_client;
  services.candidates = [] { return update_connection_candidates(); };
  services.feed_url = update_feed_url(product::version);
  services.public_key = platform::updater::updater_public_key();
  services.install = [](std::string_view package) {
    return platform::updater::install_package(package, platform::install_root(),
                                              [](const std::filesystem::path& old) {
                                                // The new launcher is in place; a leftover tree is no failure.
                                                (void)state::remove_tree_no_follow(old);
                                              });
  };
  // Answers no until the holder of the struct puts its own check here.
  services.multiplayer_active = [] { return false; };
  return services;
}

}  // namespace quendari::update
