#pragma once
// The stand-in outside tool as a reviewed release: its archive served on the
// tool's code host and the release record that pins it, for the tests.
#include <string>

#include "core/digest_hex.hpp"
#include "multiplayer/terracotta_release.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/update_package.hpp"

namespace quendari::multiplayer::testing {

// Serves `program` packed as the release's one member `exe` at
// https://<host><path>, and pins the record of that release.
inline void serve_and_pin_standin_tool(fakes::FakeServer& server, const std::string& host, const std::string& path,
                                       const std::string& exe, const std::string& program) {
  const auto archive = fakes::make_update_package({{exe, program}});
  server.route(host, path, {.body = archive});
  TerracottaRelease release;
  release.version = "0.4.2";
  release.library_version = "v2.5.0-terracotta.2";
  release.platform = "linux-x86_64";
  release.archive_name = path.substr(path.rfind('/') + 1);
  release.archive_url = "https://" + host + path;
  release.archive_size = archive.size();
  release.archive_sha256 = sha256_hex(archive);
  release.members = {{exe, program.size(), sha256_hex(program)}};
  set_pinned_terracotta_release(release);
}

}  // namespace quendari::multiplayer::testing
