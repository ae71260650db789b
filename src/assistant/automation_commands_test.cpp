/*
 * Calls the automation commands by name through the command fixture and checks their answers,
 * error texts and side effects. A fake server stands in for the probe sites and the Java download,
 * and a temporary folder takes the place of the user's directories. The tests rely on probes
 * answering 204 unless they change that themselves.
 */
#include "assistant/automation_commands.hpp"

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "assistant/data_folder_view.hpp"
#include "core/digest_hex.hpp"
#include "install/java_archive_fixture.hpp"
#include "install/java_probe.hpp"
#include "state/app_http_client.hpp"
#include "tests/fakes/commands/command_call.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::assistant {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class AutomationCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    f.state->data_dir = dir_ / "data";
    fs::create_directories(f.state->data_dir);
    f.state->net_overrides = server_.overrides();
    f.state->timeouts.online_probe = 3000ms;
    server_.answer_probe_sites(204);
  }
  // The temporary folder is declared first because the initialisers below build their paths from
  // it, and members are destroyed in reverse order, so it also outlives them.
  fakes::TempDir dir_;
  install::testing::ScopedEnv home_{"HOME", (dir_ / "home").string()};
  install::testing::ScopedEnv state_home_{"XDG_STATE_HOME", (dir_ / "state").string()};
  install::testing::ScopedEnv java_home_{"JAVA_HOME", std::nullopt};
  // PATH names a folder under the temporary directory, which keeps a Java installed on the test
  // machine from influencing the result.
  install::testing::ScopedEnv path_{"PATH", (dir_ / "no-java").string()};
  fakes::FakeServer server_;
  fakes::CommandFixture f;
};

TEST_F(AutomationCommands, PermissionsAndPrivacySettings) {
  auto status = f.call("permission_status");
  ASSERT_TRUE(status) << status.error();
  // The whole dump is compared, so the order of the keys is checked along with their values.
  // "elevated" is computed the same way as in the command, which lets the test pass under root
  // too.
  EXPECT_EQ(status->dump(), std::string(R"({"elevated":)") + (::geteuid() == 0 ? "true" : "false") +
                                R"(,"full_disk_access":"not_applicable","note":"Linux 版以当前用户权限运行，不请求管理员权限。",)"
                                R"("platform":"linux"})");
  for (int i = 0; i < 2; ++i) {
    auto privacy = f.call("open_privacy_settings");
    ASSERT_FALSE(privacy);
    EXPECT_EQ(privacy.error(), "这个选项仅适用于 macOS。");
  }
}

TEST_F(AutomationCommands, TheTreeIsTheAssistantsListing) {
  fakes::write_file(f.state->data_dir / "state.json", "{}");
  fakes::write_file(f.state->data_dir / "provider.json", "{}");
  fs::create_directories(f.state->data_dir / "instances");
  auto tree = f.call("automation_tree");
  ASSERT_TRUE(tree) << tree.error();
  EXPECT_EQ(tree->dump(), list_files(f.state->data_dir)->dump());
  // Three entries were created, but provider.json counts as sensitive, which leaves state.json and
  // the instances folder.
  EXPECT_EQ((*tree)["entries"].size(), 2u);
}

TEST_F(AutomationCommands, InstallJavaRefusesOfflineAndWhileBusy) {
  // The test holds the lock through both calls. The first still reports being offline, which shows
  // that the probe comes before the lock.
  auto held = f.state->operation_lock.try_lock();
  ASSERT_TRUE(held);
  // Offline is answered before the lock is even tried.
  server_.answer_probe_sites(503);
  auto offline = f.call("install_java");
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error(), "当前离线。只可启动或管理已有实例；连接网络后重试。");

  server_.answer_probe_sites(204);
  const auto started = std::chrono::steady_clock::now();
  auto busy = f.call("install_java");
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), "已有安装任务正在执行");
  // The time limit shows that a busy lock is refused at once; a command that waited for it would
  // hang, since this test never lets go.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_FALSE(fs::exists(f.state->data_dir / "runtimes"));
  // Neither refusal may have asked the Java download service for anything or created the runtimes
  // folder.
  for (const auto& request : server_.requests()) EXPECT_NE(request.host, "api.adoptium.net");
}

TEST_F(AutomationCommands, InstallJavaPreparesJava21) {
  using namespace install::testing;
  const std::string name = "OpenJDK21U-jre_x64_linux_hotspot_21.0.5_11.tar.gz";
  const std::string served = "/adoptium/temurin21-binaries/releases/download/jdk-21.0.5+11/" + name;
  // The link writes the plus sign as %2B, while the route above is registered with a plain "+".
  const std::string url = "https://github.com/adoptium/temurin21-binaries/releases/download/jdk-21.0.5%2B11/" + name;
  // The packed "java" is a shell script that prints version lines to stderr. Mode 0755 makes it
  // executable, so it can be run to learn its version.
  write_archive(dir_ / "fixture.tar.gz",
                {file("jdk-21.0.5+11-jre/bin/java",
                      "#!/bin/sh\necho 'openjdk version \"21.0.5\" 2024-10-15' >&2\necho 'OpenJDK Runtime Environment' >&2\n",
                      0755)},
                false);
  // The archive is read back so that the checksum and size in the assets answer match the bytes
  // the server sends.
  const std::string archive = fakes::read_file(dir_ / "fixture.tar.gz");
  const nlohmann::json assets = nlohmann::json::array(
      {{{"binary",
         {{"package", {{"link", url}, {"checksum", sha256_hex(archive)}, {"size", archive.size()}, {"name", name}}}}}}});
  server_.route("api.adoptium.net", "/v3/assets/latest/21/hotspot", {.body = assets.dump()});
  server_.route("github.com", served, {.body = archive});

  auto answer = f.call("install_java");
  ASSERT_TRUE(answer) << answer.error();
  const std::string text = answer->get<std::string>();
  const std::string prefix = "Java 21 已准备：";
  ASSERT_TRUE(text.starts_with(prefix)) << text;
  // The answer is the prefix followed by the path, so cutting the prefix off leaves the path of
  // the prepared java binary.
  const fs::path java = text.substr(prefix.size());
  // canonical() resolves links in the temporary path, so that both sides of the comparison are
  // spelled alike.
  EXPECT_TRUE(java.string().starts_with(fs::canonical(f.state->data_dir / "runtimes").string())) << java;
  EXPECT_EQ(install::java_major_version(java, 20s), 21u);
  // The lock is given back.
  EXPECT_TRUE(f.state->operation_lock.try_lock());
}

}  // namespace
}  // namespace quendari::assistant
