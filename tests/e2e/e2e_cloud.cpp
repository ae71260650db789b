// The maker's backup service and update server of the browser test's cloud
// pages: the backup fake, the update feed of 0.7.0 and its package signed with
// a key made now. The package can be swapped while the test runs: each line
// on standard input names the next one ("good", "tampered" or "slow").
//
//   e2e_cloud <folder for the CA bundle>
//
// Prints one JSON line: the connect-to map, the CA bundle and the public key.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "core/update_build_config.hpp"
#include "tests/fakes/fake_backup_service.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/minisign_signer.hpp"
#include "tests/fakes/update_package.hpp"

namespace {

namespace fake = quendari::fakes;
constexpr const char* kPackagePath = "/packages/quendari-0.7.0.tar.gz";

std::string package_url() { return std::string("https://") + quendari::build::update_host + kPackagePath; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: e2e_cloud <folder for the CA bundle>\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);

  fake::FakeBackupService backup;
  fake::FakeServer::Options options;
  options.hosts = {quendari::build::update_host};
  options.lifetime = std::chrono::seconds(600);
  fake::FakeServer updates(options);

  auto signer = fake::MinisignSigner::generate();
  // The new program leaves a marker beside itself when it starts.
  const std::string package = fake::make_update_package(
      fake::launcher_tree("#!/bin/sh\necho started > \"$QUENDARI_INSTALL_ROOT/new-version-started\"\n"));
  const std::string signature = signer.signature_base64(package, "version:0.7.0");
  const nlohmann::json feed{{"latest_version", "0.7.0"},
                            {"force_update", false},
                            {"download_url", package_url()},
                            {"signature", signature},
                            {"release_notes", {"世界备份更快", "主题支持页面背景"}},
                            {"release_history",
                             {{{"version", "0.6.30"}, {"changes", {"修复启动时的闪烁"}}},
                              {{"version", "0.6.22"}, {"changes", {"已安装的版本"}}}}}};
  updates.route(quendari::build::update_host, "/tolvaren/software/up.php", {.body = feed.dump(), .content_type = "application/json"});
  auto serve_package = [&](const std::string& kind) {
    fake::Route route{.body = package};
    if (kind == "tampered") route.body.back() ^= 0x01;
    // About forty seconds for the whole package: long enough to cancel.
    if (kind == "slow") route.trickle_bytes_per_second = package.size() / 40 + 1;
    updates.route(quendari::build::update_host, kPackagePath, route);
  };
  serve_package("good");

  // One bundle trusts both servers; the catch-all keeps every other host on loopback.
  const auto bundle = folder / "cloud-ca.pem";
  fake::write_file(bundle, fake::read_file(backup.overrides().extra_ca_file) +
                               fake::read_file(updates.overrides().extra_ca_file));
  std::string connect_to;
  for (const auto& list : {backup.overrides().connect_to, updates.overrides().connect_to})
    for (const auto& entry : list) connect_to += entry + ",";
  connect_to += "::127.0.0.1:1";

  std::cout << nlohmann::json{{"connect_to", connect_to},
                              {"ca", bundle.string()},
                              {"public_key", signer.public_key_base64()},
                              {"package_size", package.size()}}
                   .dump()
            << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "good" || line == "tampered" || line == "slow") {
      serve_package(line);
      std::cout << "ok " << line << std::endl;
    }
  }
  updates.stop();
  return 0;
}
