/*
 * Takes snapshots of a state loaded from a hand-written state.json and three archive files, with a
 * fake server answering the online probe and an in-memory secret store. One test goes through the
 * command and examines the whole answer; the others change one source, such as the probe's answer,
 * the locked config or a meminfo file, and look at the keys it feeds. The fixture starts offline
 * and with no key stored, so a true value there comes from the test's own step.
 */
#include "app/snapshot.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "core/build_config.hpp"
#include "assistant/ai_client.hpp"
#include "platform/headless_app.hpp"
#include "platform/memory_secret_store.hpp"
#include "state/credentials.hpp"
#include "state/json_text_writer.hpp"
#include "state/record_writer.hpp"
#include "state/state_file.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::app {
namespace {

using nlohmann::json;

// Built to tell the rules apart: the ids stand in descending order, so sorting them would show;
// the first instance has no last_played; the second account lacks the server fields; and the
// settings give three keys, leaving the others to their defaults.
constexpr const char* kStateJson = R"({
  "settings": {"provider_url": "https://ai.example.test", "model": "m", "player_name": "Steve"},
  "instances": [
    {"id": "b-live", "name": "Second", "version": "1.20.1", "loader": "原版", "game_dir": "/g/b",
     "managed": false, "memory_mb": 0, "created_at": 2},
    {"id": "a-live", "name": "First", "version": "1.21.1", "loader": "Fabric", "game_dir": "/g/a",
     "managed": true, "memory_mb": 4096, "last_played": 99, "created_at": 1, "auto_tolvaren_game": true}
  ],
  "account": {"name": "Alex", "uuid": "u-1", "expires_at": 12345},
  "accounts": [
    {"id": "acc-2", "kind": "yggdrasil", "name": "Alex", "uuid": "u-2", "server_url": "https://auth.example",
     "server_name": "Example", "login_name": "alex@example"},
    {"id": "acc-1", "kind": "offline", "name": "Steve", "uuid": "u-3"}
  ],
  "active_account_id": "acc-1",
  "format_version": 4
})";

// Uses the program's own serialiser, so the archive files keep the form of a stored instance when
// that form changes.
std::string instance_file(const std::string& id, const std::string& name) {
  state::Instance i;
  i.id = id;
  i.name = name;
  i.version = "1.19.4";
  i.loader = "Forge";
  i.game_dir = "/g/" + id;
  i.created_at = 7;
  state::JsonTextWriter writer;
  state::serialize_instance(i, writer);
  return writer.take();
}

// Every object in the value lists its keys in ascending byte order.
bool keys_sorted(const nlohmann::ordered_json& value) {
  // The value must be ordered json: plain json sorts its keys itself and would hide a wrong order.
  // The strict comparison also refuses a repeated key.
  if (value.is_object()) {
    std::string previous;
    bool first = true;
    for (const auto& [key, member] : value.items()) {
      if (!first && !(previous < key)) return false;
      previous = key;
      first = false;
      if (!keys_sorted(member)) return false;
    }
  } else if (value.is_array()) {
    for (const auto& member : value)
      if (!keys_sorted(member)) return false;
  }
  // Reached by plain values, by empty containers and by those whose members all passed.
  return true;
}

class Snapshot : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::make_shared<platform::MemorySecretStore>();
    state::reset_credentials_for_testing(store_);
    const auto data = dir_.path() / "data";
    // The folder, state.json and the archives are written before load_state, so the state is built
    // from them.
    std::filesystem::create_directories(data / "archives");
    std::ofstream(data / "state.json", std::ios::binary) << kStateJson;
    // File names and instance names sort differently: x holds "Old world" and z holds "Archived",
    // so a listing by file name would give the wrong order. The file between them carries the id
    // of a live instance.
    std::ofstream(data / "archives" / "x.json", std::ios::binary) << instance_file("arch-1", "Old world");
    std::ofstream(data / "archives" / "y.json", std::ios::binary) << instance_file("a-live", "live id");
    std::ofstream(data / "archives" / "z.json", std::ios::binary) << instance_file("arch-0", "Archived");
    auto loaded = state::load_state(data);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    state_ = *loaded;
    // The overrides live in the state, so they can be set only after loading, and they must be
    // there before the first snapshot sends its probe.
    state_->net_overrides = server_.overrides();
    state_->timeouts.online_probe = std::chrono::milliseconds(3000);
    set_online(false);
  }
  void TearDown() override { state::reset_credentials_for_testing(nullptr); }

  void set_online(bool online) {
    // A 200 from the probe sites counts as online, a 503 as offline.
    server_.answer_probe_sites(online ? 200 : 503);
  }
  // Rewrites the same file on each call, so a path returned earlier shows the newest figures.
  std::filesystem::path meminfo(std::uint64_t total_kb, std::uint64_t available_kb) {
    auto path = dir_.path() / "meminfo";
    std::ofstream(path) << "MemTotal: " << total_kb << " kB\nMemAvailable: " << available_kb << " kB\n";
    return path;
  }
  json take(const std::filesystem::path& mem) {
    auto answer = snapshot(*state_, mem);
    EXPECT_TRUE(answer.has_value()) << answer.error();
    // A failed snapshot is reported above and then becomes a null value, so the test goes on
    // without dereferencing an empty result.
    return answer.value_or(json());
  }

  // Members are destroyed in reverse order, so the fixture lets go of the state before the server
  // and the folder it uses.
  fakes::TempDir dir_;
  fakes::FakeServer server_;
  std::shared_ptr<platform::MemorySecretStore> store_;
  std::shared_ptr<state::AppState> state_;
};

TEST_F(Snapshot, AnswersEveryKeyFromThePreparedFolder) {
  platform::HeadlessApp app;
  state::AppContext ctx{app, state_};
  // Through the command, as the interface receives it.
  auto answer = snapshot_command(ctx, json::object());
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // Checked on the ordered answer as the command returned it; the plain copy made further down
  // would be sorted in any case.
  EXPECT_TRUE(keys_sorted(*answer));
  std::vector<std::string> keys;
  for (const auto& [key, value] : answer->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"account", "accounts", "active_account_id", "archives", "data_dir",
                                            "instances", "key_configured", "memory", "online", "platform",
                                            "running", "settings"}));
  const json s = json(*answer);

  // The file gave three settings and all 17 come back; the download count of 16 below is one of
  // the defaults.
  EXPECT_EQ(s["settings"].size(), 17u);
  EXPECT_EQ(s["settings"]["provider_url"], "https://ai.example.test");
  EXPECT_EQ(s["settings"]["download_threads"], 16);
  EXPECT_EQ(s["settings"]["backup_url"], build::backup_url);
  EXPECT_EQ(s["instances"].size(), 2u);
  EXPECT_EQ(s["instances"][0]["id"], "b-live");  // stored order
  // An instance that was never played still has the key, with null in it.
  EXPECT_EQ(s["instances"][0]["last_played"], nullptr);
  EXPECT_EQ(s["instances"][1]["last_played"], 99);
  // Comparing the text pins the key order and shows that no further key slipped in.
  EXPECT_EQ(answer->at("instances").at(1).dump(),
            R"({"auto_tolvaren_game":true,"created_at":1,"game_dir":"/g/a","id":"a-live","last_played":99,)"
            R"("loader":"Fabric","managed":true,"memory_mb":4096,"name":"First","version":"1.21.1"})");
  // The archive of a live id is left out; the others sorted by name.
  ASSERT_EQ(s["archives"].size(), 2u);
  EXPECT_EQ(s["archives"][0]["id"], "arch-0");
  EXPECT_EQ(s["archives"][1]["id"], "arch-1");
  EXPECT_EQ(s["account"], (json{{"expires_at", 12345}, {"name", "Alex"}, {"uuid", "u-1"}}));
  ASSERT_EQ(s["accounts"].size(), 2u);
  EXPECT_EQ(s["accounts"][0]["id"], "acc-2");
  // Fields missing from the stored account come out as empty strings, not as null or left out.
  EXPECT_EQ(s["accounts"][1], (json{{"id", "acc-1"}, {"kind", "offline"}, {"login_name", ""}, {"name", "Steve"},
                                    {"server_name", ""}, {"server_url", ""}, {"uuid", "u-3"}}));
  EXPECT_EQ(s["active_account_id"], "acc-1");
  EXPECT_EQ(s["online"], false);
  EXPECT_EQ(s["key_configured"], false);
  EXPECT_EQ(s["running"], json::array());
  EXPECT_EQ(s["data_dir"], (dir_.path() / "data").string());
  EXPECT_EQ(s["platform"], "linux");
  EXPECT_TRUE(s["memory"].is_object());  // the machine's own meminfo
}

// Going online and then offline on one state shows that each snapshot probes again and does not
// repeat the earlier answer.
TEST_F(Snapshot, OnlineFollowsTheProbe) {
  set_online(true);
  EXPECT_EQ(take(meminfo(1000, 500))["online"], true);
  set_online(false);
  EXPECT_EQ(take(meminfo(1000, 500))["online"], false);
}

TEST_F(Snapshot, KeyConfiguredBothWays) {
  const auto mem = meminfo(1000, 500);
  EXPECT_EQ(take(mem)["key_configured"], false);

  // The built-in service needs no stored key (the store is not asked), but
  // counts as configured only in a build that carries its key.
  {
    // The lock is held only inside this block, as the snapshot takes the same one. The address has
    // "/v1/" added to show that the built-in service is recognised in that form too.
    auto config = state_->config.lock();
    (**config).settings.provider_url = std::string(build::builtin_ai_base_url) + "/v1/";
  }
  assistant::set_builtin_ai_key_for_testing(std::string());
  EXPECT_EQ(take(mem)["key_configured"], false);
  assistant::set_builtin_ai_key_for_testing(std::string("built-in-test-key"));
  EXPECT_EQ(take(mem)["key_configured"], true);
  // Takes the test key away again, as it is set outside the fixture and would reach later tests.
  assistant::set_builtin_ai_key_for_testing(std::nullopt);
  EXPECT_EQ(store_->gets.load(), 1);  // only the first snapshot looked

  {
    // Back to a foreign address, so from here on only a stored key can make the answer true.
    auto config = state_->config.lock();
    (**config).settings.provider_url = "https://ai.example.test";
  }
  ASSERT_TRUE(state::write_credential("provider-key", "sk-test").has_value());
  EXPECT_EQ(take(mem)["key_configured"], true);
}

TEST_F(Snapshot, MemoryFromMeminfoAcrossThePressureBands) {
  struct Case { std::uint64_t available_kb; const char* pressure; };
  // With this total, warning begins at 2,000,000 kB (20 percent) and critical at 800,000 kB (8
  // percent), and both limits belong to the worse band. One kB more gives the same number of
  // megabytes, 1953 and 781, so the band has to be chosen from the kB figures and not from the
  // rounded ones.
  for (const Case c : {Case{2'100'000, "normal"}, Case{2'000'001, "normal"}, Case{2'000'000, "warning"},
                       Case{900'000, "warning"}, Case{800'001, "warning"}, Case{800'000, "critical"}}) {
    const json memory = take(meminfo(10'000'000, c.available_kb))["memory"];
    EXPECT_EQ(memory["pressure"], c.pressure) << c.available_kb;
    EXPECT_EQ(memory["total_mb"], 9765);  // 10,000,000 kB >> 10
    EXPECT_EQ(memory["available_mb"], c.available_kb >> 10);
  }
  // A file that cannot be read costs only the memory key; the rest of the snapshot is still
  // answered.
  EXPECT_EQ(take(dir_.path() / "no-meminfo")["memory"], nullptr);
}

TEST_F(Snapshot, RunningGamesAndEmptyAccounts) {
  {
    // The entry is put in by hand, so no game has to run. Only its id appears in the answer, not
    // the rest of the record.
    auto processes = state_->processes.lock();
    (**processes)["a-live"] = state::RunningGame{"a-live", 4242};
  }
  {
    // In a block of its own, so the lock is released before the snapshot asks for it.
    auto config = state_->config.lock();
    (**config).account.reset();
    (**config).active_account_id.reset();
  }
  const json s = take(meminfo(1000, 500));
  EXPECT_EQ(s["running"], json::array({"a-live"}));
  EXPECT_EQ(s["account"], nullptr);
  EXPECT_EQ(s["active_account_id"], nullptr);
}

TEST_F(Snapshot, BrokenLocksAnswerTheirTexts) {
  // Processes are broken first and alone, since the config is read before them and its failure
  // would hide theirs. Once both are broken the config text answers, which pins the order of the
  // two locks.
  state_->processes.mark_broken();
  auto no_processes = snapshot(*state_, meminfo(1000, 500));
  ASSERT_FALSE(no_processes.has_value());
  EXPECT_EQ(no_processes.error(), "读取进程失败");
  state_->config.mark_broken();
  auto no_config = snapshot(*state_, meminfo(1000, 500));
  ASSERT_FALSE(no_config.has_value());
  EXPECT_EQ(no_config.error(), "读取配置失败");
}

}  // namespace
}  // namespace quendari::app
