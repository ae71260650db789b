// The outside world of the assistant's browser flow: the online check's sites
// and an AI service whose replies the test scripts as it goes, plus another
// launcher's game folder for the assistant to scan.
//
//   e2e_assistant <fixture folder>
//
// Prints one JSON line (connect-to map, CA file, AI address, the folder to
// scan). Each line the test then writes is a JSON array of the next replies
// (see ai_scripted_route); the service answers it with one JSON line saying
// how many AI requests it has had so far and how many carried tool results.
#include <filesystem>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/e2e/e2e_ai_service.hpp"
#include "tests/e2e/e2e_server.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/files.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A plain game folder of another launcher with one complete-looking version.
fs::path other_launcher_folder(const fs::path& fixture) {
  const fs::path root = fixture / "旧启动器" / ".minecraft";
  const json record = {{"id", "1.20.1"}, {"type", "release"}, {"mainClass", "net.minecraft.client.main.Main"}};
  quendari::fakes::write_file(root / "versions" / "1.20.1" / "1.20.1.json", record.dump());
  quendari::fakes::write_file(root / "versions" / "1.20.1" / "1.20.1.jar", "game jar");
  return root;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: e2e_assistant <fixture folder>\n";
    return 2;
  }
  try {
    quendari::fakes::FakeServer server(quendari::e2e::server_options());
    server.answer_probe_sites(204);
    const json line = {{"source", other_launcher_folder(argv[1]).string()}};
    quendari::e2e::announce_and_serve(server, line, [&](const std::string& input) {
      const json replies = json::parse(input, nullptr, false);
      if (replies.is_array()) quendari::e2e::script_ai_replies(server, replies);
      std::cout << quendari::e2e::ai_requests_seen(server).dump() << std::endl;
    });
  } catch (const std::exception& error) {
    std::cerr << "e2e_assistant: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
