// A whole cloud backup on the real executable: enrolment, backup, index and
// restore over the headless channel, against the loopback backup service and
// a Secret Service of the test's own.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "backup/backup_test_support.hpp"
#include "tests/fakes/channel_process.hpp"
#include "tests/fakes/child_process.hpp"
#include "tests/fakes/loopback_http_client.hpp"
#include "tests/fakes/private_keyring.hpp"

namespace quendari::backup {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Maps each relative path to the file's bytes, so comparing two maps checks names, number of files
// and contents at once. Empty folders leave no trace in it.
std::map<std::string, std::string> files_below(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) out[fs::relative(e.path(), root).generic_string()] = fakes::read_file(e.path());
  }
  return out;
}

// The steps build on one another: enrolment must come before the backup, and the restore takes its
// snapshot id from the index.
TEST(BackupOverChannel, BacksUpAndRestoresAWorldByteForByte) {
  fakes::FakeBackupService service;
  fakes::PrivateKeyring keyring;
  fakes::TempDir home;
  const fs::path data = home.path() / "data" / "app.tolvaren.launcher";
  const fs::path game = data / "instances" / "inst";
  const fs::path world = make_world(game / "saves" / "我的世界");
  fakes::write_file(world / "region/r.0.0.mca", fakes::zlib_bytes(std::string(100'000, 's')));
  fakes::write_file(world / "data/地图_0.dat", "map");
  // Left out of the backup. This is the one skipped file in the report below; the two files above
  // and one from make_world() are the three saved.
  fakes::write_file(world / "session.lock", "lock");
  json state = {{"format_version", 4},
                {"settings", json::object()},
                {"instances", {{{"id", "inst"}, {"name", "生存"}, {"version", "1.20.1"}, {"loader", "vanilla"},
                                {"game_dir", game.string()}, {"managed", true}, {"memory_mb", 0},
                                {"last_played", nullptr}, {"created_at", 1}, {"auto_tolvaren_game", false}}}}};
  // Written before the process starts, so the instance is already known when the first command
  // arrives.
  fakes::write_file(data / "state.json", state.dump(2));

  auto vars = fakes::current_environment();
  // A port set in the environment of the test run must not reach the child.
  vars.erase("QUENDARI_CHANNEL_PORT");
  vars["HOME"] = home.path().string();
  // The parent of the app folder in `data`, which leads the child to the state.json written above.
  vars["XDG_DATA_HOME"] = (home.path() / "data").string();
  vars["DBUS_SESSION_BUS_ADDRESS"] = keyring.address();
  vars["QUENDARI_CHANNEL"] = "http";
  vars["QUENDARI_CONNECT_TO"] = service.overrides().connect_to.at(0);
  vars["QUENDARI_EXTRA_CA"] = service.overrides().extra_ca_file;
  fakes::ChannelProcess process(vars);
  // The child's first line carries the port and the token. Commands send the token as a header,
  // the event stream in its query.
  auto channel = fakes::parse_channel_line(process.first_line());
  ASSERT_TRUE(channel.has_value());
  const fakes::Headers auth{{"Authorization", "Bearer " + channel->token}};
  auto invoke = [&](const std::string& command, const json& args) {
    return fakes::http_call(channel->port, "POST", "/invoke/" + command, auth, args.dump());
  };
  // Opened before any job starts, and its response head awaited, so that the final event of a
  // quick job cannot be missed.
  fakes::RawConnection events(channel->port);
  events.send("GET /events?token=" + channel->token + " HTTP/1.1\r\nHost: 127.0.0.1:" +
              std::to_string(channel->port) + "\r\n\r\n");
  ASSERT_TRUE(events.read_until("\r\n\r\n"));
  // The final event of a job: its data line carries the id and "done":true.
  auto wait_done = [&](const std::string& id) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      // Each round scans everything received so far, so an event that came before the call still
      // counts and a line cut off at the end is seen whole later. Id and done mark must share a
      // line, which keeps the backup's end from passing for the restore's.
      std::istringstream lines(events.received());
      for (std::string line; std::getline(lines, line);) {
        if (line.find("\"id\":\"" + id + "\"") != std::string::npos && line.find("\"done\":true") != std::string::npos) {
          return true;
        }
      }
      events.read_until("never sent", std::chrono::milliseconds(200));  // reads what comes meanwhile
    }
    return false;
  };

  auto enrolled = invoke("backup_enroll", {{"url", default_backup_url()}, {"code", "e2e"}});
  ASSERT_EQ(enrolled.status, 200) << enrolled.body;
  auto worlds = invoke("backup_worlds", json::object());
  EXPECT_EQ(json::parse(worlds.body), json::parse(R"([{"instance":"生存","instance_id":"inst","world":"我的世界"}])"));

  auto started = invoke("backup_start", {{"instance", "inst"}, {"world", "我的世界"}});
  ASSERT_EQ(started.status, 200) << started.body;
  // The body is a JSON string, so parsing strips its quotes. The command answers with the id while
  // the job goes on in the background.
  const std::string backup_job = json::parse(started.body);
  ASSERT_TRUE(wait_done(backup_job)) << events.received();
  // A failed job also ends with "done":true, so only this text shows that the backup succeeded.
  EXPECT_NE(events.received().find("已备份「我的世界」：3 个文件；跳过 1 个非存档文件"), std::string::npos)
      << events.received();
  ASSERT_EQ(service.requests("commit").size(), 1u);
  // The commit is also the last request of all: nothing is sent to the service after it.
  EXPECT_EQ(service.requests().back().action, "commit");

  auto index = invoke("backup_index", json::object());
  ASSERT_EQ(index.status, 200) << index.body;
  const auto snapshots = json::parse(index.body)["snapshots"];
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_EQ(snapshots[0]["world"], "我的世界");
  EXPECT_EQ(snapshots[0]["file_count"], 3);

  auto restored = invoke("backup_restore", {{"instance", "inst"}, {"id", snapshots[0]["id"]}});
  ASSERT_EQ(restored.status, 200) << restored.body;
  ASSERT_TRUE(wait_done(json::parse(restored.body).get<std::string>())) << events.received();
  EXPECT_NE(events.received().find("原存档保留"), std::string::npos) << events.received();

  fs::path copy;
  // The restored copy lies beside the original under a name not known in advance, so it is found
  // by its prefix.
  for (const auto& e : fs::directory_iterator(game / "saves")) {
    if (e.path().filename().string().starts_with("云端恢复-")) copy = e.path();
  }
  ASSERT_FALSE(copy.empty());
  auto original = files_below(world);
  // Never uploaded, so it cannot be in the copy.
  original.erase("session.lock");
  EXPECT_EQ(files_below(copy), original);
  process.signal(SIGTERM);
}

}  // namespace
}  // namespace quendari::backup
