/*
 * Sets up all that an install test needs before its body runs. The constructor generates the
 * builds, connects the installer to the content client, points the network overrides at the fake
 * server and registers the routes for the project, its version list and the jar. The destructor
 * clears the two process-wide settings again.
 */
#pragma once
// The companion mod tests' world: generated builds handed in through the
// seam, and a loopback Modrinth that serves Fabric API, reached through the
// content subsystem's real client.
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "content/modrinth_install.hpp"
#include "install/companion_builds.hpp"
#include "install/fabric_api_installer.hpp"
#include "install/instance_test_support.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/zip_fixture.hpp"

namespace quendari::install::testing {

// A jar whose bytes say which game version it was made for.
inline std::string companion_jar_bytes(const fakes::TempDir& dir, const std::string& game) {
  // The version goes into both the file name and the JSON, so the jars of two versions differ in
  // content and a mix-up is noticed.
  const auto file = dir / ("companion-" + game + ".jar");
  fakes::write_zip(file, {{"fabric.mod.json", R"({"id":"tolvaren_game","depends":{"minecraft":")" + game + R"("}})"}});
  return read_bytes(file);
}

class CompanionWorld : public InstanceData {
 public:
  fakes::FakeServer modrinth;
  std::map<std::string, std::string> builds;
  std::string fabric_api_jar;

  CompanionWorld() {
    for (const char* game : {"1.20.1", "1.20.4", "1.21.1", "1.21.4"}) builds[game] = companion_jar_bytes(dir, game);
    // The seam takes its map by value, so builds stays filled and tests can compare against it.
    set_companion_builds_for_test(builds);
    set_fabric_api_installer([](state::AppState& state, std::string_view id, const runtime::CancelFlag& cancel) {
      return content::modrinth_install_project(state, id, "mods", "fabric-api", cancel, "fabric-api");
    });
    state->net_overrides = modrinth.overrides();
    fakes::write_zip(dir / "fabric-api.jar", {{"fabric.mod.json", R"({"id":"fabric-api"})"}});
    fabric_api_jar = read_bytes(dir / "fabric-api.jar");
    json_route("/v2/project/fabric-api", R"({"id":"P7dR8mSH","slug":"fabric-api","title":"Fabric API"})");
    // The SHA-1 is computed from the same bytes that the download route serves, so the listing and
    // the file agree.
    const nlohmann::json file = {{"url", "https://cdn.modrinth.com/data/P7dR8mSH/fabric-api-0.92.0.jar"},
                                 {"filename", "fabric-api-0.92.0.jar"},
                                 {"primary", true},
                                 {"hashes", {{"sha1", fakes::sha1_hex(fabric_api_jar)}}}};
    json_route("/v2/project/P7dR8mSH/version",
               nlohmann::json::array({{{"id", "V1"}, {"files", nlohmann::json::array({file})}}}).dump());
    modrinth.route("cdn.modrinth.com", "/data/P7dR8mSH/fabric-api-0.92.0.jar", {.body = fabric_api_jar});
  }
  ~CompanionWorld() {
    // An empty map brings the embedded builds back, and a null installer restores the unconnected
    // state for later tests.
    set_companion_builds_for_test({});
    set_fabric_api_installer(nullptr);
  }

  void json_route(const std::string& path, std::string body) {
    fakes::Route route;
    route.body = std::move(body);
    route.content_type = "application/json";
    modrinth.route("api.modrinth.com", path, std::move(route));
  }
  // Counts requests to any route, so zero means that nothing was fetched.
  std::size_t modrinth_requests() const { return modrinth.requests().size(); }
};

inline constexpr const char* kFabricApiInstalled = "已从 Modrinth 安装「Fabric API」到 mods（1 个文件）";

}  // namespace quendari::install::testing
