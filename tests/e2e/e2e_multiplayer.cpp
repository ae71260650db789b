// The outside side of the browser test's multiplayer flow: the relay on its
// real host name (TLS with a test CA, its health address included), the
// companion mod's bridge in a game folder whose LAN world is the test's npm
// game server, a second game folder with one save for a dedicated server,
// a relay room created here whose invite code the test pastes, and the
// outside tool's reviewed release (the stand-in tool in its archive, served
// on the release's host) with a script that keeps a guest connecting.
//
//   e2e_multiplayer <folder> <LAN world port>
//
// Prints one JSON line. Each line on standard input scripts the relay and is
// answered "ok <command>": "fail-next <text>" (the next connection's first
// message is answered with that error), "delay-check <ms>" (before answering
// a guest's check), "checks" (answered "ok checks <n>": the guests' checks
// the relay has received).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "core/build_config.hpp"
#include "core/clock.hpp"
#include "core/digest_hex.hpp"
#include "core/timeouts.hpp"
#include "multiplayer/invite.hpp"
#include "multiplayer/invite_code.hpp"
#include "multiplayer/network_thread.hpp"
#include "multiplayer/relay_client.hpp"
#include "tests/fakes/fake_bridge.hpp"
#include "tests/fakes/fake_relay.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/update_package.hpp"
#include "worlds/level_test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace mp = quendari::multiplayer;
namespace wt = quendari::worlds::testing;
using nlohmann::json;

constexpr const char* kGameVersion = "1.20.1";
constexpr const char* kToolHost = "tool-release.example";
constexpr const char* kToolPath = "/releases/v0.4.2/terracotta.tar.gz";
constexpr const char* kToolExecutable = "terracotta-0.4.2-linux-x86_64";

// The release archive: the stand-in tool as the one member.
std::string tool_archive(const std::string& program) {
  return quendari::fakes::make_update_package({{kToolExecutable, program}});
}

std::string relay_host_of(const std::string& url) {
  const auto rest = url.substr(url.find("://") + 3);
  return rest.substr(0, rest.find_first_of(":/"));
}

// What the instance's version detection reads in its game folder.
void write_version_record(const fs::path& game) {
  quendari::fakes::write_file(game / "versions" / kGameVersion / (std::string(kGameVersion) + ".json"),
                              R"({"id":"1.20.1","mainClass":"net.minecraft.client.main.Main"})");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: e2e_multiplayer <folder> <LAN world port>\n";
    return 2;
  }
  const fs::path folder = argv[1];
  const int lan_port = std::stoi(argv[2]);
  fs::create_directories(folder);

  quendari::fakes::FakeRelay relay({.tls = true, .hosts = {relay_host_of(quendari::build::relay_url)}});
  quendari::fakes::FakeBridge bridge(std::chrono::seconds(900));
  write_version_record(bridge.game_dir());
  bridge.answer("/v1/lan/open", {.body = json{{"ok", true}, {"port", lan_port}}.dump(), .content_type = "application/json"});
  bridge.answer("/v1/servers/add", {.body = R"({"ok":true})", .content_type = "application/json"});

  const fs::path server_game = folder / "server-game";
  write_version_record(server_game);
  wt::write_level(server_game / "saves" / "Survival" / "level.dat",
                  wt::level_document({{"LevelName", wt::text_value("生存之地")},
                                      {"LastPlayed", wt::long_value(1765890000000)},
                                      {"DataVersion", wt::int_value(3465)}}));

  // The outside tool's release and the record naming it.
  quendari::fakes::FakeServer tool_server(
      quendari::fakes::FakeServer::Options{.hosts = {kToolHost}, .lifetime = std::chrono::seconds(900)});
  const auto program = quendari::fakes::read_file(QUENDARI_FAKE_TERRACOTTA);
  const auto archive = tool_archive(program);
  tool_server.route(kToolHost, kToolPath, {.body = archive});
  const auto pin = folder / "tool-pin.json";
  quendari::fakes::write_file(
      pin, json{{"version", "0.4.2"},
                {"library_version", "v2.5.0-terracotta.2"},
                {"platform", "linux-x86_64"},
                {"archive_name", "terracotta.tar.gz"},
                {"archive_url", std::string("https://") + kToolHost + kToolPath},
                {"archive_size", archive.size()},
                {"archive_sha256", quendari::sha256_hex(archive)},
                {"members", {{{"name", kToolExecutable}, {"size", program.size()}, {"sha256", quendari::sha256_hex(program)}}}}}
               .dump());
  const auto tool_script = folder / "tool-script.json";
  quendari::fakes::write_file(tool_script, json{{"after_guesting", {{{"state", "guest-connecting"}}}}}.dump());

  // A friend's room on the relay, kept open for the whole run.
  const auto overrides = relay.overrides_for(quendari::build::relay_url);
  const auto settings = mp::relay_settings(overrides, quendari::Timeouts{}, quendari::system_clock());
  mp::NetworkThread network;
  auto control = mp::connect_relay(network, quendari::build::relay_url, settings);
  if (!control) {
    std::cerr << "relay room: " << control.error() << "\n";
    return 1;
  }
  if (auto sent = mp::send_relay_message(network, *control, json{{"max_players", 4}, {"type", "create"}}); !sent) {
    std::cerr << "relay room: " << sent.error() << "\n";
    return 1;
  }
  auto created = mp::read_relay_reply(network, *control, settings);
  if (!created) {
    std::cerr << "relay room: " << created.error() << "\n";
    return 1;
  }
  const mp::Invite invite{1,
                          "relay",
                          quendari::build::relay_url,
                          (*created)["room"].get<std::string>(),
                          (*created)["token"].get<std::string>(),
                          "",
                          0,
                          (*created)["expires"].get<std::uint64_t>(),
                          kGameVersion};

  // One bundle trusts both servers; the catch-all keeps every other host on loopback.
  const auto bundle = folder / "multiplayer-ca.pem";
  quendari::fakes::write_file(bundle, quendari::fakes::read_file(overrides.extra_ca_file) +
                                          quendari::fakes::read_file(tool_server.overrides().extra_ca_file));
  std::string connect_to;
  for (const auto& list : {overrides.connect_to, tool_server.overrides().connect_to})
    for (const auto& entry : list) connect_to += entry + ",";
  connect_to += "::127.0.0.1:1";
  std::cout << json{{"connect_to", connect_to},
                    {"ca", bundle.string()},
                    {"tool_pin", pin.string()},
                    {"tool_script", tool_script.string()},
                    {"tool_archive_bytes", archive.size()},
                    {"world_game", bridge.game_dir().string()},
                    {"server_game", server_game.string()},
                    {"version", kGameVersion},
                    {"relay_code", mp::encode_invite(invite)}}
                   .dump()
            << std::endl;

  std::string line;
  while (std::getline(std::cin, line)) {
    const auto space = line.find(' ');
    const auto command = line.substr(0, space);
    const auto rest = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (command == "fail-next") {
      relay.script_reply({.kind = quendari::fakes::RelayReply::Kind::text,
                          .payload = json{{"message", rest}, {"type", "error"}}.dump()});
    } else if (command == "delay-check") {
      relay.delay_check(std::chrono::milliseconds(std::stoi(rest)));
    } else if (command == "checks") {
      std::cout << "ok checks " << relay.check_messages().size() << std::endl;
      continue;
    } else {
      std::cout << "unknown " << command << std::endl;
      continue;
    }
    std::cout << "ok " << command << std::endl;
  }
  return 0;
}
