// The outside world of the browser test: one loopback fake server answering
// for the Microsoft, Xbox Live and game-account services, an authentication
// server of the authlib-injector kind, the skin agent's releases and Modrinth;
// plus the files a user would already have: a skin image, an instance with mod
// jars and what the background update check recorded about them.
//
//   e2e_services <fixture folder> <data folder> <instance id>
//
// Prints one JSON line (connect-to map, CA file, addresses, file names) and
// serves until its standard input closes.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "accounts/skin_file_io.hpp"
#include "accounts/skin_test_images.hpp"
#include "content/base64.hpp"
#include "content/file_stamp.hpp"
#include "content/instance_caches.hpp"
#include "content/local_mod.hpp"
#include "install/version_store_test_support.hpp"
#include "net/online_probe.hpp"
#include "net/trusted_skin_hosts.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/zip_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quendari::fakes::FakeServer;
using quendari::fakes::Route;

Route json_reply(const json& body, int status = 200) {
  return {.status = status, .body = body.dump(), .content_type = "application/json"};
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  quendari::install::testing::write_text(path, bytes);
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A 64x64 skin with a face, shirt, trousers and arms in plain colours, so
// the drawn figure can be checked by the colour of a few pixels.
std::string skin_png() {
  using quendari::accounts::testing::PngSpec;
  PngSpec spec;
  spec.rows.assign(64 * 64 * 4, 0);
  auto fill = [&](int x0, int y0, int w, int h, std::uint32_t rgb) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) {
        auto* p = &spec.rows[static_cast<std::size_t>((y * 64 + x) * 4)];
        p[0] = static_cast<unsigned char>(rgb >> 16);
        p[1] = static_cast<unsigned char>(rgb >> 8);
        p[2] = static_cast<unsigned char>(rgb);
        p[3] = 255;
      }
  };
  fill(0, 0, 32, 16, 0x6b4226);   // head: hair all round
  fill(8, 8, 8, 8, 0xe0ac69);     // face
  fill(9, 12, 2, 1, 0xffffff);    // eyes
  fill(13, 12, 2, 1, 0xffffff);
  fill(16, 16, 40, 16, 0x2e86de);  // body and right arm
  fill(0, 16, 16, 16, 0x1e3a8a);   // right leg
  fill(16, 48, 16, 16, 0x1e3a8a);  // left leg
  fill(32, 48, 16, 16, 0x2e86de);  // left arm
  fill(44, 20, 4, 12, 0xe0ac69);   // right hand side
  return quendari::accounts::testing::make_png(spec);
}

// A square icon: a frame of one colour around another, so the two icons of
// the list are told apart in the screenshots.
std::string icon_png(std::uint32_t size, std::uint32_t frame, std::uint32_t fill) {
  quendari::accounts::testing::PngSpec spec;
  spec.width = size;
  spec.height = size;
  spec.rows.resize(std::size_t{size} * size * 4);
  for (std::uint32_t y = 0; y < size; ++y)
    for (std::uint32_t x = 0; x < size; ++x) {
      const bool edge = x < size / 8 || y < size / 8 || x >= size - size / 8 || y >= size - size / 8;
      const std::uint32_t rgb = edge ? frame : fill;
      auto* p = &spec.rows[(std::size_t{y} * size + x) * 4];
      p[0] = static_cast<unsigned char>(rgb >> 16);
      p[1] = static_cast<unsigned char>(rgb >> 8);
      p[2] = static_cast<unsigned char>(rgb);
      p[3] = 255;
    }
  return quendari::accounts::testing::make_png(spec);
}

void serve_microsoft(FakeServer& server) {
  const char* ms = "login.microsoftonline.com";
  server.route(ms, "/consumers/oauth2/v2.0/devicecode",
               json_reply({{"device_code", "dc-e2e-secret"}, {"user_code", "QX7T-M2KD"},
                           {"verification_uri", "https://www.microsoft.com/link"}, {"expires_in", 900},
                           {"interval", 1}}));
  // The user confirms the code after the second poll.
  json tokens = {{"token_type", "Bearer"}, {"access_token", "ms-access-e2e"}, {"refresh_token", "ms-refresh-e2e"},
                 {"expires_in", 3600}};
  server.script(ms, "/consumers/oauth2/v2.0/token",
                {json_reply({{"error", "authorization_pending"}}, 400), json_reply({{"error", "authorization_pending"}}, 400)});
  server.route(ms, "/consumers/oauth2/v2.0/token", json_reply(tokens));
  json claims = {{"xui", {{{"uhs", "userhash-e2e"}}}}};
  server.route("user.auth.xboxlive.com", "/user/authenticate",
               json_reply({{"Token", "xbl-token-e2e"}, {"DisplayClaims", claims}}));
  server.route("xsts.auth.xboxlive.com", "/xsts/authorize",
               json_reply({{"Token", "xsts-token-e2e"}, {"DisplayClaims", claims}}));
  server.route("api.minecraftservices.com", "/authentication/login_with_xbox",
               json_reply({{"access_token", "mc-token-e2e"}, {"expires_in", 86400}}));
  server.route("api.minecraftservices.com", "/minecraft/profile",
               json_reply({{"id", "069a79f444e94726a5befca90e38aaf5"}, {"name", "Notch"}}));
}

// An authentication server on the loopback address itself, offering two
// characters; the refresh binds the token to the second one.
void serve_auth_server(FakeServer& server) {
  auto profile = [](const char* id, const char* name) { return json{{"id", id}, {"name", name}}; };
  server.route("", "/api/yggdrasil/",
               json_reply({{"meta", {{"serverName", "像素皮肤站"}, {"implementationName", "fake"}}},
                           {"skinDomains", {"127.0.0.1"}},
                           {"signaturePublickey",
                            "-----BEGIN PUBLIC KEY-----\nMFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE\n-----END PUBLIC KEY-----\n"}}));
  server.route("", "/api/yggdrasil/authserver/authenticate",
               json_reply({{"accessToken", "ygg-access-e2e"},
                           {"clientToken", "ygg-client-e2e"},
                           {"availableProfiles", {profile("11111111222233334444555555555555", "Alice"),
                                                  profile("66666666777788889999aaaaaaaaaaaa", "Bob_2")}}}));
  server.route("", "/api/yggdrasil/authserver/refresh",
               json_reply({{"accessToken", "ygg-refreshed-e2e"},
                           {"clientToken", "ygg-client-e2e"},
                           {"selectedProfile", profile("66666666777788889999aaaaaaaaaaaa", "Bob_2")}}));
}

void serve_agent(FakeServer& server) {
  const std::string host(quendari::net::AUTH_AGENT_HOST);
  const std::string jar = "PK\x03\x04 e2e agent jar";
  const std::string path = "/artifact/53/authlib-injector-1.2.5.jar";
  json index = {{"build_number", 53},
                {"download_url", "https://" + host + path},
                {"checksums", {{"sha256", quendari::accounts::sha256_hex(jar)}}}};
  server.route(host, "/artifact/latest.json", {.body = index.dump()});
  server.route(host, path, {.body = jar});
}

// A Fabric 1.20.1 instance with three mods: one with its icon in the jar and
// an update on Modrinth, one known to Modrinth with a remote icon, one local.
json make_instance(FakeServer& server, const fs::path& data, const fs::path& game, const std::string& id) {
  using quendari::content::LocalMod;
  using quendari::fakes::write_zip;
  namespace vs = quendari::install::testing;
  const fs::path store = data / "cache";
  vs::write_record(store, "1.20.1", {{"id", "1.20.1"}});
  vs::write_record(store, "fabric-loader-1.20.1",
                   {{"id", "fabric-loader-1.20.1"},
                    {"inheritsFrom", "1.20.1"},
                    {"libraries", {{{"name", "net.fabricmc:fabric-loader:0.15.11"}}}}});
  const fs::path mods = game / "mods";
  fs::create_directories(mods);
  const std::string jar_icon = icon_png(32, 0x1e3a8a, 0x38bdf8);
  const std::string remote_icon = icon_png(48, 0x9a3412, 0xfbbf24);
  write_zip(mods / "sodium-0.5.3.jar",
            {{"fabric.mod.json", R"({"id":"sodium","name":"Sodium","version":"0.5.3","icon":"assets/sodium/icon.png"})"},
             {"assets/sodium/icon.png", jar_icon}});
  write_zip(mods / "lithium-0.11.2.jar", {{"fabric.mod.json", R"({"id":"lithium","name":"Lithium","version":"0.11.2"})"}});
  write_zip(mods / "zoomify-2.11.jar.disabled",
            {{"fabric.mod.json", R"({"id":"zoomify","name":"Zoomify","version":"2.11"})"}});

  const std::string new_jar_path = (game.parent_path() / "sodium-0.5.8.jar").string();
  write_zip(new_jar_path, {{"fabric.mod.json", R"({"id":"sodium","name":"Sodium","version":"0.5.8","icon":"assets/sodium/icon.png"})"},
                           {"assets/sodium/icon.png", jar_icon}});
  std::string new_jar = read_bytes(new_jar_path);
  fs::remove(new_jar_path);
  const std::string icon_url = "https://cdn.modrinth.com/data/gvQqBUqZ/icon.png";
  server.route("cdn.modrinth.com", "/data/AANobbMI/versions/V058/sodium-0.5.8.jar", {.body = new_jar});
  server.route("cdn.modrinth.com", "/data/gvQqBUqZ/icon.png", {.body = remote_icon, .content_type = "image/png"});
  server.route("api.modrinth.com", "/v2/version/V058",
               json_reply({{"id", "V058"},
                           {"project_id", "AANobbMI"},
                           {"game_versions", {"1.20.1"}},
                           {"loaders", {"fabric"}},
                           {"files",
                            {{{"url", "https://cdn.modrinth.com/data/AANobbMI/versions/V058/sodium-0.5.8.jar"},
                              {"filename", "sodium-0.5.8.jar"},
                              {"primary", true},
                              {"hashes", {{"sha1", quendari::fakes::sha1_hex(new_jar)}}}}}}}));

  auto row = [&](const std::string& file, const char* project, const char* version) {
    struct stat own {};
    ::lstat((mods / file).c_str(), &own);
    LocalMod mod;
    mod.file = file;
    mod.enabled = !file.ends_with(".disabled");
    mod.stamp = quendari::content::file_stamp(own);
    mod.project_id = project;
    mod.version_id = version;
    mod.sha1 = quendari::fakes::sha1_hex(read_bytes(mods / file));
    return mod;
  };
  std::vector<LocalMod> rows = {row("sodium-0.5.3.jar", "AANobbMI", "V053"), row("lithium-0.11.2.jar", "gvQqBUqZ", "V0112")};
  rows[0].update = quendari::content::Update{"V058", "AANobbMI", "Sodium 0.5.8"};
  rows[1].icon_url = icon_url;
  std::string cache = "{\"checked_at\":1765900000,\"rows\":";
  quendari::content::write_local_mod_list_json(rows, cache);
  write_bytes(quendari::content::update_cache_path(data, id), cache + "}");
  return {{"version", "fabric-loader-1.20.1"},
          {"new_jar_sha1", quendari::fakes::sha1_hex(new_jar)},
          {"jar_icon", quendari::content::base64_encode(jar_icon)},
          {"remote_icon", quendari::content::base64_encode(remote_icon)}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: e2e_services <fixture folder> <data folder> <instance id>\n";
    return 2;
  }
  const fs::path fixture = argv[1];
  const fs::path data = argv[2];
  const std::string instance_id = argv[3];
  try {
    FakeServer::Options options;
    options.lifetime = std::chrono::seconds(600);
    options.worker_threads = 16;
    FakeServer server(options);
    for (auto site : quendari::net::PROBE_SITES) {
      const std::string host(site.substr(8, site.size() - 9));
      server.route(host, "/", {.status = 204});
    }
    serve_microsoft(server);
    serve_auth_server(server);
    serve_agent(server);
    write_bytes(fixture / "skins" / "夏日皮肤.png", skin_png());
    const fs::path game = fixture / "game";
    json instance = make_instance(server, data, game, instance_id);

    auto overrides = server.overrides();
    std::string connect_to;
    for (const auto& entry : overrides.connect_to) connect_to += (connect_to.empty() ? "" : ",") + entry;
    json line = {{"connect_to", connect_to},
                 {"ca", overrides.extra_ca_file},
                 {"auth_server", fmt::format("https://127.0.0.1:{}/api/yggdrasil/", server.https_port())},
                 {"skin", (fixture / "skins" / "夏日皮肤.png").string()},
                 {"game_dir", game.string()},
                 {"instance", instance}};
    std::cout << line.dump() << std::endl;
    // Serves until the test closes the pipe.
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    server.stop();
  } catch (const std::exception& error) {
    std::cerr << "e2e_services: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
