// The outside world of the browser test: one loopback fake server answering
// for the Microsoft, Xbox Live and game-account services, an authentication
// server of the authlib-injector kind, the skin agent's releases and Modrinth
// (search, projects, versions, files and the CDN) and an AI service that
// suggests mods;
// plus the files a user would already have: a skin image, an instance with mod
// jars and what the background update check recorded about them.
//
//   e2e_services <fixture folder> <data folder> <instance id>
//
// Prints one JSON line (connect-to map, CA file, addresses, file names) and
// serves until its standard input closes.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "accounts/skin_file_io.hpp"
#include "core/digest_hex.hpp"
#include "accounts/skin_test_images.hpp"
#include "core/base64.hpp"
#include "content/file_stamp.hpp"
#include "content/instance_caches.hpp"
#include "content/local_mod.hpp"
#include "content/modrinth_query.hpp"
#include "install/version_store_test_support.hpp"
#include "net/trusted_skin_hosts.hpp"
#include "tests/e2e/e2e_ai_service.hpp"
#include "tests/e2e/e2e_server.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/zip_fixture.hpp"
#include "tests/fakes/files.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quendari::fakes::FakeServer;
using quendari::fakes::Route;

Route json_reply(const json& body, int status = 200) {
  return {.status = status, .body = body.dump(), .content_type = "application/json"};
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
                {"checksums", {{"sha256", quendari::sha256_hex(jar)}}}};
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
  std::string new_jar = quendari::fakes::read_file(new_jar_path);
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
    mod.sha1 = quendari::fakes::sha1_hex(quendari::fakes::read_file(mods / file));
    return mod;
  };
  std::vector<LocalMod> rows = {row("sodium-0.5.3.jar", "AANobbMI", "V053"), row("lithium-0.11.2.jar", "gvQqBUqZ", "V0112")};
  rows[0].update = quendari::content::Update{"V058", "AANobbMI", "Sodium 0.5.8"};
  rows[1].icon_url = icon_url;
  std::string cache = "{\"checked_at\":1765900000,\"rows\":";
  quendari::content::write_local_mod_list_json(rows, cache);
  quendari::fakes::write_file(quendari::content::update_cache_path(data, id), cache + "}");
  json known = json::object();
  known[rows[0].sha1] = {{"id", "V053"}, {"project_id", "AANobbMI"}};
  known[rows[1].sha1] = {{"id", "V0112"}, {"project_id", "gvQqBUqZ"}};
  known[quendari::fakes::sha1_hex(new_jar)] = {{"id", "V058"}, {"project_id", "AANobbMI"}};
  return {{"version", "fabric-loader-1.20.1"},
          {"known_files", known},
          {"new_jar_sha1", quendari::fakes::sha1_hex(new_jar)},
          {"jar_icon", quendari::base64_encode(jar_icon)},
          {"remote_icon", quendari::base64_encode(remote_icon)}};
}

// A Modrinth project of the catalogue: its search hit, its project record,
// the version the instance gets and that version's jar on the CDN.
struct Project {
  const char* id;
  const char* title;
  const char* author;
  const char* version;
  const char* file;
  json dependencies = json::array();
  bool fits = true;
  std::optional<std::uint32_t> icon;
  std::int64_t downloads = 0;
  // Holds the jar's download back, so the test sees the job at its second step.
  std::chrono::milliseconds file_delay{0};
};

json serve_project(FakeServer& server, const fs::path& scratch, const Project& p) {
  using quendari::fakes::write_zip;
  const std::string id = p.id;
  const std::string cdn = "https://cdn.modrinth.com/data/" + id;
  std::string slug = quendari::ascii_lower(p.title);
  std::ranges::replace(slug, ' ', '-');
  json hit = {{"project_id", id},
              {"slug", slug},
              {"title", p.title},
              {"author", p.author},
              {"description", fmt::format("{}：用于浏览器测试的示例项目。", p.title)},
              {"downloads", p.downloads},
              {"project_type", "mod"},
              {"icon_url", nullptr}};
  if (p.icon) {
    hit["icon_url"] = cdn + "/icon.png";
    server.route("cdn.modrinth.com", "/data/" + id + "/icon.png",
                 {.body = icon_png(48, 0x17253b, *p.icon), .content_type = "image/png"});
  }
  server.route("api.modrinth.com", "/v2/project/" + id,
               json_reply({{"id", id}, {"slug", hit["slug"]}, {"title", p.title}, {"project_type", "mod"}}));
  if (!p.fits) {
    server.route("api.modrinth.com", "/v2/project/" + id + "/version", json_reply(json::array()));
    return hit;
  }
  const fs::path made = scratch / p.file;
  write_zip(made, {{"fabric.mod.json", json{{"id", hit["slug"]}, {"name", p.title}, {"version", p.version}}.dump()}});
  const std::string bytes = quendari::fakes::read_file(made);
  fs::remove(made);
  const std::string path = "/data/" + id + "/versions/" + p.version + "/" + p.file;
  server.route("cdn.modrinth.com", path, {.body = bytes, .delay_before_head = p.file_delay});
  json version = {{"id", std::string("V-") + p.version},
                  {"project_id", id},
                  {"version_number", p.version},
                  {"game_versions", {"1.20.1"}},
                  {"loaders", {"fabric"}},
                  {"dependencies", p.dependencies},
                  {"files",
                   {{{"url", "https://cdn.modrinth.com" + path},
                     {"filename", p.file},
                     {"primary", true},
                     {"hashes", {{"sha1", quendari::fakes::sha1_hex(bytes)}}}}}}};
  server.route("api.modrinth.com", "/v2/project/" + id + "/version", json_reply(json::array({version})));
  return hit;
}

// The catalogue: a mod that needs Fabric API, Fabric API itself, a mod that
// declares Sodium incompatible, one with no version for 1.20.1 and one for
// the quick install, and one the AI service suggests. Every search answers
// this one page of a longer list.
void serve_catalogue(FakeServer& server, const fs::path& scratch, const json& known_files) {
  auto needs = [](const char* project) { return json{{"project_id", project}, {"dependency_type", "required"}}; };
  const std::vector<Project> projects = {
      {"mOgUt4GM", "Mod Menu", "Prospector", "7.2.2", "modmenu-7.2.2.jar", json::array({needs("P7dR8mSH")}), true,
       0xf59e0b, 18'500'000, std::chrono::milliseconds(2500)},
      {"P7dR8mSH", "Fabric API", "modmuss50", "0.92.2", "fabric-api-0.92.2.jar", json::array(), true, 0x60a5fa,
       96'300'000},
      {"sWfTr3nd", "Swift Render", "render-lab", "1.0.0", "swift-render-1.0.0.jar",
       json::array({{{"project_id", "AANobbMI"}, {"dependency_type", "incompatible"}}}), true, std::nullopt, 8'400},
      {"LgZm0001", "Legacy Zoom", "old-times", "1.0", "legacy-zoom-1.0.jar", json::array(), false, std::nullopt, 620},
      {"aC3cM3Vq", "Mouse Tweaks", "YaLTeR", "2.25", "mousetweaks-2.25.jar", json::array(), true, std::nullopt,
       2'150'000},
      {"cLrSk1es", "Clear Skies", "skyward", "1.3.0", "clear-skies-1.3.0.jar", json::array(), true, 0x34d399, 412'000},
  };
  json hits = json::array();
  for (const auto& project : projects) hits.push_back(serve_project(server, scratch, project));
  server.route("api.modrinth.com", "/v2/search",
               json_reply({{"hits", hits}, {"offset", 0}, {"limit", 16}, {"total_hits", 37}}));
  // What Modrinth knows of the instance's own files, by their SHA-1.
  server.route("api.modrinth.com", "/v2/version_files", json_reply(known_files));
}

// The AI's picks: one that fits, one without a version for the instance and
// one that is no candidate at all; only the first may reach the page.
void serve_recommendations(FakeServer& server) {
  json picks = json::array({{{"project_id", "cLrSk1es"}, {"reason", "晴朗天空，改善远景雾气，与现有性能模组不冲突。"}},
                            {{"project_id", "LgZm0001"}, {"reason", "旧版缩放"}},
                            {{"project_id", "nOtCand1"}, {"reason", "不在候选中"}}});
  quendari::e2e::serve_ai_chat(server, {{"summary", "已有性能模组，补充一个画面模组即可。"}, {"recommendations", picks}});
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
    FakeServer server(quendari::e2e::server_options());
    server.answer_probe_sites(204);
    serve_microsoft(server);
    serve_auth_server(server);
    serve_agent(server);
    quendari::fakes::write_file(fixture / "skins" / "夏日皮肤.png", skin_png());
    const fs::path game = fixture / "game";
    json instance = make_instance(server, data, game, instance_id);
    serve_catalogue(server, fixture, instance["known_files"]);
    serve_recommendations(server);

    quendari::e2e::announce_and_serve(server, {{"auth_server", fmt::format("https://127.0.0.1:{}/api/yggdrasil/", server.https_port())},
                                               {"skin", (fixture / "skins" / "夏日皮肤.png").string()},
                                               {"game_dir", game.string()},
                                               {"instance", instance}});
  } catch (const std::exception& error) {
    std::cerr << "e2e_services: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
