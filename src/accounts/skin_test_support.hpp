#pragma once
// What the skin tests share: a data folder, the outside services as loopback
// fakes under their real names, and a ready skin agent.
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "accounts/skin_file_io.hpp"
#include "core/digest_hex.hpp"
#include "net/trusted_skin_hosts.hpp"
#include "platform/headless_app.hpp"
#include "state/app_context.hpp"
#include "state/app_state.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::accounts::testing {

inline constexpr const char* kOtherHost = "skins.example.net";  // answered by the fake, trusted by nobody
inline const std::string kAgentJar = "PK\x03\x04 agent jar bytes";
inline const std::string kAgentJarPath = "/artifact/53/authlib-injector-1.2.5.jar";

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_text(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline fakes::FakeServer::Options fake_options() {
  fakes::FakeServer::Options options;
  // Built by fmt: GCC 12 misjudges the inlined copy of the literal as out of bounds.
  options.hosts.push_back(fmt::format("{}", kOtherHost));
  options.worker_threads = 16;
  return options;
}

inline state::PlayerAccount skin_test_account(std::string id, std::string kind, std::string name,
                                              std::string uuid = "0123456789abcdef0123456789abcdef") {
  return {std::move(id), std::move(kind), std::move(name), std::move(uuid), {}, {}, {}};
}

struct SkinFixture {
  fakes::TempDir dir;
  fakes::FakeServer server{fake_options()};
  std::shared_ptr<state::AppState> state = std::make_shared<state::AppState>();
  std::shared_ptr<platform::HeadlessApp> app = std::make_shared<platform::HeadlessApp>();

  SkinFixture() {
    state->data_dir = dir.path();
    state->net_overrides = server.overrides();
    app->manage(state);
    set_online(true);
  }

  state::AppContext ctx() { return state::AppContext{*app, state}; }

  void set_accounts(std::vector<state::PlayerAccount> accounts) {
    auto config = state->config.lock();
    (**config).accounts = std::move(accounts);
  }

  void set_online(bool online) {
    server.answer_probe_sites(online ? 204 : 503);
  }

  std::filesystem::path data(const std::string& rel) const { return dir.path() / rel; }

  // The agent project's release index and jar as the real host would serve them.
  void serve_agent(std::string jar = kAgentJar, std::string url = "", std::string sha = "") {
    if (url.empty()) url = "https://" + std::string(net::AUTH_AGENT_HOST) + kAgentJarPath;
    if (sha.empty()) sha = sha256_hex(jar);
    nlohmann::json index = {{"build_number", 53}, {"download_url", url}, {"checksums", {{"sha256", sha}}}};
    server.route(std::string(net::AUTH_AGENT_HOST), "/artifact/latest.json", {.body = index.dump()});
    server.route(std::string(net::AUTH_AGENT_HOST), kAgentJarPath, {.body = jar});
  }

  // A verified agent copy already in the data folder.
  void cache_agent(const std::string& jar = kAgentJar) {
    write_text(data("agents/authlib-injector.jar"), jar);
    write_text(data("agents/authlib-injector.sha256"), sha256_hex(jar));
  }

  std::size_t agent_requests() const {
    return server.count("/artifact/latest.json") + server.count(kAgentJarPath);
  }
};

}  // namespace quendari::accounts::testing
