/*
 * Serves scripted answers from a loopback server that is already built when the constructor body
 * writes its port, say {"port":40000}, into the game folder.
 */
#include "tests/fakes/fake_bridge.hpp"

#include "tests/fakes/files.hpp"

namespace quendari::fakes {

FakeBridge::FakeBridge() : FakeBridge(std::chrono::seconds(120)) {}

FakeBridge::FakeBridge(std::chrono::seconds lifetime) : server_(FakeServer::Options{.hosts = {}, .lifetime = lifetime}) {
  write_bridge_file(R"({"port":)" + std::to_string(port()) + "}");
}

void FakeBridge::write_bridge_file(std::string_view content) {
  write_file(dir_ / "tolvaren-bridge.json", content);
}

}  // namespace quendari::fakes
