// The whole self-update on the real executable: a check against the fake
// update server, the install, and the restart into the program the package
// brought.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

#include "core/base64.hpp"
#include "core/update_build_config.hpp"
#include "platform/updater/package_install.hpp"
#include "tests/fakes/channel_process.hpp"
#include "tests/fakes/child_process.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/loopback_http_client.hpp"
#include "tests/fakes/minisign_signer.hpp"
#include "tests/fakes/temp_dir.hpp"
#include "tests/fakes/update_package.hpp"
#include "update/update_test_support.hpp"

namespace quendari::update {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Checks the update across a real process boundary: the launcher runs as a child, is driven over
// its HTTP channel, and has to be replaced by the script from the package.
TEST(SelfUpdateHeadless, ChecksInstallsAndStartsTheNewProgram) {
  fakes::FakeServer server;
  fakes::TempDir home;
  const fs::path root = home.path() / "install";
  fakes::write_file(root / "quendari", "old");
  fakes::write_file(root / platform::updater::kInstallMarker, "");

  auto signer = fakes::MinisignSigner::generate();
  // The script stands for the new program. It writes its argument count to a file under the
  // install root, so the test can see that it ran and that it was started without arguments.
  const std::string package = fakes::make_update_package(
      fakes::launcher_tree("#!/bin/sh\necho \"new program $#\" > \"$QUENDARI_INSTALL_ROOT/started\"\n"));
  const nlohmann::json feed{{"latest_version", "0.7.0"},
                            {"force_update", false},
                            {"download_url", testing::package_url()},
                            {"signature", signer.signature_base64(package, "version:0.7.0")},
                            {"release_notes", {"新版本"}}};
  server.route(build::update_host, "/tolvaren/software/up.php", {.body = feed.dump()});
  server.route(build::update_host, testing::kPackagePath, {.body = package});

  auto vars = fakes::current_environment();
  // An inherited port must not reach the child; the test reads the port from the child's first
  // line instead.
  vars.erase("QUENDARI_CHANNEL_PORT");
  vars["HOME"] = home.path().string();
  vars["XDG_DATA_HOME"] = (home.path() / "data").string();
  vars["QUENDARI_CHANNEL"] = "http";
  std::string connect_to;
  // Joins the entries with commas and puts none before the first, so the child's requests for the
  // update host reach the fake server.
  for (const auto& entry : server.overrides().connect_to) connect_to += (connect_to.empty() ? "" : ",") + entry;
  vars["QUENDARI_CONNECT_TO"] = connect_to;
  vars["QUENDARI_EXTRA_CA"] = server.overrides().extra_ca_file;
  vars["QUENDARI_INSTALL_ROOT"] = root.string();
  // The child has to verify with the key of this test's signer, or the package would be refused.
  vars["QUENDARI_UPDATE_PUBLIC_KEY"] = signer.public_key_base64();

  fakes::ChannelProcess process(vars);
  // The first line carries both the port and the token that the calls below need.
  auto channel = fakes::parse_channel_line(process.first_line());
  ASSERT_TRUE(channel.has_value());
  const fakes::Headers auth{{"Authorization", "Bearer " + channel->token}};
  // The check has to come first, as the install works from its stored result.
  auto check = fakes::http_call(channel->port, "POST", "/invoke/check_software_update", auth, "{}");
  ASSERT_EQ(check.status, 200) << check.body;
  EXPECT_EQ(nlohmann::json::parse(check.body)["latest_version"], "0.7.0");

  // The answer may not come back: the process is replaced by the new program.
  (void)fakes::http_call(channel->port, "POST", "/invoke/install_software_update", auth, "{}");
  // Polls for up to 200 × 50 ms = 10 s, since the HTTP answer cannot tell when the new program has
  // started.
  for (int i = 0; i < 200 && !fs::exists(root / "started"); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(fakes::read_file(root / "started"), "new program 0\n");
  // This file was not in the old install, so the package's whole tree was unpacked and not just
  // the program.
  EXPECT_EQ(fakes::read_file(root / "lib/data.txt"), "data");
  EXPECT_NE(process.wait_for_end(10s), -1);
}

}  // namespace
}  // namespace quendari::update
