// Rooms on a dedicated server through multiplayer_start: the stand-in server
// JAR served by the loopback download host, run for real on the machine's
// JDK, its folder, files, memory, readiness, stop and failures. Tests whose
// server listens on every address (direct rooms) run in a network namespace.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/build_config.hpp"
#include "core/digest_hex.hpp"
#include "multiplayer/invite_code.hpp"
#include "multiplayer/multiplayer_state.hpp"
#include "tests/fakes/commands/command_call.hpp"
#include "tests/fakes/fake_relay.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/network_namespace.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/standin_server.hpp"
#include "tests/fakes/temp_dir.hpp"
#include "tests/fakes/world_lock_holder.hpp"

namespace quendari::multiplayer {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nlohmann::ordered_json;
namespace fs = std::filesystem;
using quendari::fakes::read_file;
using quendari::fakes::write_file;

// The served documents name the public Mojang hosts with these paths; the fixture's network
// overrides lead such requests to the loopback host.
constexpr const char* kServerVersionDoc = "/v1/packages/5e1f/1.20.1.json";
constexpr const char* kServerJarPath = "/v1/objects/standin/server.jar";

quendari::fakes::FakeServer::Options server_download_hosts() {
  quendari::fakes::FakeServer::Options options;
  // As long as three runs that each use up their 200 s limit.
  options.lifetime = std::chrono::seconds(600);
  return options;
}

class ServerRooms : public ::testing::Test {
 protected:
  ServerRooms() {
    f.state->data_dir = dir / "data";
    fs::create_directories(f.state->data_dir);
    f.state->net_overrides = downloads.overrides();
    game_dir = dir / "game";
    write_file(game_dir / "versions" / "1.20.1" / "1.20.1.json",
               R"({"id":"1.20.1","mainClass":"net.minecraft.client.main.Main","libraries":[]})");
    state::Instance instance;
    instance.id = "inst";
    instance.name = "inst";
    instance.version = "1.20.1";
    instance.loader = "vanilla";
    instance.game_dir = game_dir.string();
    {
      auto config = f.state->config.lock();
      (**config).instances.push_back(instance);
      (**config).settings.java_path = quendari::fakes::test_java().string();
    }
    // With 32768 MB requested, these figures lead to the 8192 MB heap that the first test expects.
    set_machine(16384, 10000);
    const std::string jar = read_file(quendari::fakes::standin_server_jar());
    // Needed before serve_version_document, which puts this digest into the document.
    jar_sha1 = sha1_hex(jar);
    downloads.route("", "/mc/game/version_manifest_v2.json",
                    {.body = json{{"versions", {{{"id", "1.20.1"},
                                                 {"url", std::string("https://piston-meta.mojang.com") +
                                                             kServerVersionDoc}}}}}
                                 .dump()});
    serve_version_document(json{{"majorVersion", 17}});
    downloads.route("", kServerJarPath, {.body = jar});
    make_save("world1");
  }
  ~ServerRooms() override {
    // No stand-in outlives its test, whatever the test did.
    std::error_code ec;
    // The destructor's body runs before the members are destroyed, so the state and the temporary
    // folder are still there to read.
    const fs::path servers = f.state->data_dir / "multiplayer" / "servers";
    if (!fs::exists(servers, ec)) return;
    for (const auto& folder : fs::directory_iterator(servers, ec)) {
      const fs::path pid_file = folder.path() / "standin.pid";
      // A folder without a pid file belongs to a run whose server never got going.
      if (!fs::exists(pid_file)) continue;
      // Text that is no number gives 0, and kill with 0 would hit the test's own process group;
      // the check for more than 1 below prevents that.
      const int pid = std::atoi(read_file(pid_file).c_str());
      // Only while that id still names the stand-in.
      std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
      // The arguments are separated by NUL bytes, which a std::string can hold and search across.
      // When the process is gone the stream yields an empty string and nothing matches.
      const std::string command((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
      // The JAR's cache folder lies in this test's own temporary folder, so a reused process id or
      // another test's server does not match.
      if (pid > 1 && command.find((f.state->data_dir / "cache" / "servers").string()) != std::string::npos)
        ::kill(pid, SIGKILL);
    }
  }

  // A direct room's server listens on every address, so a test that starts
  // one runs again in a network namespace of its own; true when it did.
  static bool ran_in_own_network() {
    // Inside the namespace this is false and the test body goes on; outside, the child run does
    // the work and the caller returns at once.
    if (quendari::fakes::inside_network_namespace()) return false;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The filter is "Suite.Name", here "ServerRooms." and the test's name. A child that fails
    // gives a non-zero result and so fails the outer test too. EXPECT is used because ASSERT
    // cannot return from a function with a result.
    EXPECT_EQ(quendari::fakes::rerun_in_network_namespace(std::string(test->test_suite_name()) + "." + test->name()), 0);
    return true;
  }
  void set_machine(std::uint64_t total, std::uint64_t available) {
    // Captured by value, since the callback is called long after the two parameters are gone.
    mp->machine_memory = [total, available]() -> Result<platform::MemoryStatus> {
      return platform::MemoryStatus{total, available, "normal"};
    };
  }
  // The version document; `java` is its "javaVersion" (null: none).
  void serve_version_document(const json& java) {
    json document = {{"id", "1.20.1"},
                     {"downloads",
                      {{"server", {{"url", std::string("https://piston-data.mojang.com") + kServerJarPath},
                                   {"sha1", jar_sha1}}}}}};
    // A null leaves the key out altogether instead of writing a JSON null.
    if (!java.is_null()) document["javaVersion"] = java;
    downloads.route("", kServerVersionDoc, {.body = document.dump()});
  }
  // A save with two session locks, one at its root and one in a dimension folder, so a test can
  // see that the copy leaves out both. The region file has 70,000 bytes to compare after copying.
  void make_save(const std::string& name) {
    const fs::path save = game_dir / "saves" / name;
    write_file(save / "level.dat", "level");
    write_file(save / "region" / "r.0.0.mca", std::string(70'000, 'r'));
    write_file(save / "session.lock", "lock");
    write_file(save / "DIM-1" / "session.lock", "lock");
  }
  fs::path server_folder(const std::string& save) {
    // Works out the expected name independently of the launcher: the first 24 hex digits of the
    // SHA-256 of instance, save and version joined by line feeds, as in "inst\nworld1\n1.20.1".
    return f.state->data_dir / "multiplayer" / "servers" / sha256_hex("inst\n" + save + "\n1.20.1").substr(0, 24);
  }
  // How the stand-in in that folder behaves (its properties file).
  void script(const std::string& save, const std::string& text) {
    write_file(server_folder(save) / "standin-server.properties", "lifetime_ms=90000\n" + text);
  }
  // A complete request that should succeed. Port 0 has the launcher pick a free one, and the
  // memory is far above what the machine has so that the limit shows.
  json request(const json& changes = json::object()) {
    json r{{"instance", "inst"},     {"mode", "server"},      {"network", "direct"},
           {"address", "play.example.org"}, {"world", "world1"}, {"port", 0},
           {"max_players", 8},       {"memory_mb", 32768},    {"accept_eula", true},
           {"offline_identity", true}};
    // Replaces whole top-level keys: a change of "world" leaves the other entries as they are.
    r.update(changes);
    return r;
  }
  // The job's error (empty on success), after it ended.
  struct Outcome {
    // Empty when the command was refused, since no job was started then.
    std::string id;
    // Set when multiplayer_start itself failed; an error of the job that followed goes into the
    // next field.
    std::optional<std::string> refused;
    std::optional<std::string> error;
  };
  // Starts a room and polls the recorded events until the job reports that it is done. On success
  // the server is still running, so the test has to stop it.
  Outcome run(const json& request_value, std::chrono::milliseconds limit = 200s) {
    auto job = f.call("multiplayer_start", {{"request", request_value}});
    if (!job) return {"", job.error(), std::nullopt};
    Outcome out{job->get<std::string>(), std::nullopt, std::nullopt};
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      // The list is read from its beginning on each pass and also holds events of earlier jobs,
      // hence the match on the id.
      for (const auto& [name, payload] : f.app->events())
        if (name == "job-progress" && payload["id"] == out.id && payload["done"] == true) {
          if (!payload["error"].is_null()) out.error = payload["error"].get<std::string>();
          return out;
        }
      std::this_thread::sleep_for(20ms);
    }
    // Running out of time is reported as an error text, so a test that expects success shows it in
    // its failure message.
    out.error = "the job did not end";
    return out;
  }
  // Hands out a copy made under the lock, so the caller sees one moment of the record and has to
  // ask again for a later status.
  std::optional<MultiplayerSession> room(const std::string& id) {
    auto rooms = mp->rooms.lock();
    auto it = (*rooms)->find(id);
    if (it == (*rooms)->end()) return std::nullopt;
    return it->second.session;
  }
  bool server_ended(const std::string& id, std::chrono::milliseconds limit = 30s) {
    runtime::WatchReceiver ended;
    {
      // The lock ends with this inner scope; waiting with it held would block whoever needs the
      // rooms to finish the stop. A room must exist for the id, as at() throws otherwise.
      auto rooms = mp->rooms.lock();
      ended = (*rooms)->at(id).exit_signal;
    }
    // The signal may have been set before this call, so the present value is looked at before
    // waiting for a change.
    return ended.value() || ended.wait_for_value(true, limit);
  }
  // The runner lets go of the cancel flag and the instance just after the
  // job's last event, so this waits a while for both.
  bool instance_free() {
    // 500 rounds of 10 ms make at least 5 s before giving up.
    for (int i = 0; i < 500; ++i) {
      // Both tables must be empty as a whole, so a job left over from an earlier run in the same
      // test counts too.
      if ((**mp->preparing.lock()).empty() && (**f.state->cancel_flags.lock()).empty()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  static std::vector<std::string> copies_in(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    // A folder that does not exist sets the error code and gives an empty range, so the answer is
    // then an empty list.
    for (const auto& entry : fs::directory_iterator(folder, ec))
      if (entry.path().filename().string().starts_with("world-copy-")) found.push_back(entry.path().filename());
    return found;
  }
  std::uint16_t port_of(const MultiplayerSession& session) {
    return static_cast<std::uint16_t>(std::stoi(session.address.substr(session.address.rfind(':') + 1)));
  }

  // Declared first and so destroyed last, after the fixtures that work with files inside it.
  quendari::fakes::TempDir dir;
  quendari::fakes::FakeServer downloads{server_download_hosts()};
  quendari::fakes::CommandFixture f;
  // Taken from the app in f, so it has to be declared after f.
  std::shared_ptr<Multiplayer> mp = f.app->state<Multiplayer>();
  fs::path game_dir;
  std::string jar_sha1;
};

// Runs three rooms in turn: a first start that is checked in full, a second on the same save that
// must reuse world and JAR, and a third on another save with little memory.
TEST_F(ServerRooms, AServerRoomRunsStopsAndKeepsItsWorld) {
  if (ran_in_own_network()) return;
  const fs::path folder = server_folder("world1");
  auto first = run(request());
  ASSERT_FALSE(first.refused) << *first.refused;
  ASSERT_FALSE(first.error) << *first.error;
  auto record = room(first.id);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->status, "running");
  EXPECT_EQ(record->directory, folder.string());
  const auto port = port_of(*record);
  EXPECT_EQ(record->address, "play.example.org:" + std::to_string(port));
  auto invite = parse_invite(record->code, unix_secs_now());
  ASSERT_TRUE(invite) << invite.error();
  EXPECT_EQ(invite->mode, "direct");
  EXPECT_EQ(invite->port, port);
  EXPECT_TRUE(instance_free());

  EXPECT_EQ(read_file(folder / "eula.txt"), "eula=true\n");
  EXPECT_EQ(read_file(folder / "server.properties"),
            "server-ip=0.0.0.0\nserver-port=" + std::to_string(port) +
                "\nlevel-name=world\nmax-players=8\nonline-mode=false\nenforce-secure-profile=false\n"
                "view-distance=8\nsimulation-distance=6\nspawn-protection=16\nenable-rcon=false\n"
                "enable-query=false\nmotd=Tolvaren\n");
  const std::string launch = read_file(folder / "standin-launch.txt");
  // 32768 MB were asked for; on the fixture's machine of 16384 MB, 10000 of them available, 8192
  // are granted.
  EXPECT_NE(launch.find("-Xmx8192M\n-Xms256M\n"), std::string::npos) << launch;
  EXPECT_NE(launch.find("--\nnogui\n"), std::string::npos) << launch;
  EXPECT_EQ(read_file(folder / "world" / "region" / "r.0.0.mca"), std::string(70'000, 'r'));
  // The source save has both lock files, so their absence here comes from the copy leaving them
  // out.
  EXPECT_FALSE(fs::exists(folder / "world" / "session.lock"));
  EXPECT_FALSE(fs::exists(folder / "world" / "DIM-1" / "session.lock"));
  // The temporary sibling was renamed to "world", so nothing with its prefix may remain.
  EXPECT_TRUE(copies_in(folder).empty());
  EXPECT_NE(read_file(folder / "console.log").find("Done (0.1s)! For help, type \"help\"\n"), std::string::npos);
  auto status = f.call("minecraft_server_status", {{"address", "127.0.0.1:" + std::to_string(port)}});
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ((*status)["max_players"], 8) << "the stand-in answers the server list ping";

  auto stopped = f.call("multiplayer_stop", {{"id", first.id}});
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_EQ(*stopped, nullptr);
  EXPECT_EQ(room(first.id)->status, "stopped");
  // Compared for equality, so a second stop line or any other input to the server would fail here.
  EXPECT_EQ(read_file(folder / "standin-input.txt"), "stop\n");
  EXPECT_TRUE(fs::exists(folder / "world" / "standin-saved")) << "the server saved before it ended";

  // The same save again: the server's world stays, nothing is copied, and
  // the JAR already verified is not fetched again.
  write_file(game_dir / "saves" / "world1" / "later.txt", "later");
  // Counted after the first run, so that an equal number after the second one means no new fetch.
  const auto jar_fetches = downloads.count(kServerJarPath);
  EXPECT_GE(jar_fetches, 1u);
  auto second = run(request());
  ASSERT_FALSE(second.refused || second.error) << second.refused.value_or(second.error.value_or(""));
  EXPECT_EQ(room(second.id)->directory, folder.string());
  // The file was added to the player's save after the first copy; finding it here would mean the
  // save was copied again.
  EXPECT_FALSE(fs::exists(folder / "world" / "later.txt"));
  // Left by the stop of the first room, which shows that the second one opened the same world.
  EXPECT_TRUE(fs::exists(folder / "world" / "standin-saved"));
  EXPECT_EQ(downloads.count(kServerJarPath), jar_fetches);
  ASSERT_TRUE(f.call("multiplayer_stop", {{"id", second.id}}));

  // Another save has a folder of its own; a small machine gives the least memory.
  make_save("world2");
  set_machine(4096, 1000);
  auto other = run(request({{"world", "world2"}}));
  ASSERT_FALSE(other.refused || other.error) << other.refused.value_or(other.error.value_or(""));
  EXPECT_EQ(room(other.id)->directory, server_folder("world2").string());
  EXPECT_NE(server_folder("world2"), folder);
  // With 1000 MB available out of 4096, the same request for 32768 comes down to 512.
  EXPECT_NE(read_file(server_folder("world2") / "standin-launch.txt").find("-Xmx512M\n"), std::string::npos);
  ASSERT_TRUE(f.call("multiplayer_stop", {{"id", other.id}}));
}

// Each case fails before a server is launched, so no network namespace is needed.
TEST_F(ServerRooms, SavesThatCannotBeHosted) {
  // Looks like a save but has no level.dat, the one file the launcher asks for.
  fs::create_directories(game_dir / "saves" / "nolevel" / "region");
  make_save("held");
  // Keeps the session lock for the whole test, the way a running game would.
  quendari::fakes::WorldLockHolder game(game_dir / "saves" / "held" / "session.lock");
  ASSERT_TRUE(game.held());
  struct Case {
    std::string world;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"", "请选择存档"},
      {"world1/region", "存档名称无效"},
      {"..", "存档名称无效"},
      {"nolevel", "这不是可用的 Java 世界存档"},
      {"missing", "这不是可用的 Java 世界存档"},
      {"held", "存档正被其他进程使用，请先退出游戏。"},
  };
  for (const auto& c : cases) {
    auto outcome = run(request({{"world", c.world}}));
    // A case may be refused by the command or fail later in its job; both routes have to give the
    // same kind of message, and a success turns into an empty text that matches none.
    EXPECT_EQ(outcome.refused.value_or(outcome.error.value_or("")), c.message) << c.world;
    if (!outcome.id.empty()) {
      EXPECT_FALSE(room(outcome.id)) << c.world << ": no room before the server runs";
    }
    // The cases share one instance, so each has to let go of it before the next begins.
    EXPECT_TRUE(instance_free()) << c.world;
  }
  // The world lock is tried before the folder is created, so this refusal leaves nothing on disk.
  EXPECT_FALSE(fs::exists(server_folder("held")));
}

TEST_F(ServerRooms, AVersionWithoutJavaVersionAsksForJava8) {
  if (ran_in_own_network()) return;
  serve_version_document(nullptr);
  // A Java that says it is 8 and runs the machine's JDK for anything else.
  const fs::path java = dir / "java8" / "bin" / "java";
  // Only a first argument of exactly "-version" gets the made-up answer. The server launch begins
  // with "-Xmx", so it leaves the "ran" mark and then becomes the real Java through exec, which
  // keeps the process id and the pipes.
  write_file(java, "#!/bin/sh\n"
                   "if [ \"$1\" = -version ]; then echo 'openjdk version \"1.8.0_392\"' >&2; exit 0; fi\n"
                   "echo ran > \"" + (dir / "java8" / "ran").string() + "\"\n"
                   "exec '" + quendari::fakes::test_java().string() + "' \"$@\"\n");
  fs::permissions(java, fs::perms::owner_all);
  (**f.state->config.lock()).settings.java_path = java.string();
  auto outcome = run(request());
  ASSERT_FALSE(outcome.refused || outcome.error) << outcome.refused.value_or(outcome.error.value_or(""));
  // The version question exits before the mark is written, so the mark can only come from another
  // call.
  EXPECT_TRUE(fs::exists(dir / "java8" / "ran")) << "the server ran on the Java that answered 8";
  ASSERT_TRUE(f.call("multiplayer_stop", {{"id", outcome.id}}));
}

TEST_F(ServerRooms, AServerThatNeverStartsIsAskedToStop) {
  if (ran_in_own_network()) return;
  // Shortens the deadline so that the wait ends by time alone, with no cancel involved.
  f.state->timeouts.server_ready = 3s;
  script("world1", "ready_after_ms=never\n");
  auto outcome = run(request());
  ASSERT_TRUE(outcome.error);
  const fs::path log = server_folder("world1") / "console.log";
  // The job's error names the log to look at, while the room's own error below is the shorter text
  // without a path.
  EXPECT_EQ(*outcome.error, "服务端未就绪；已请求保存退出。请查看 " + log.string());
  auto record = room(outcome.id);
  ASSERT_TRUE(record);
  // The room stays in the registry after the failed start, so the server that is still closing
  // down can be followed.
  EXPECT_EQ(record->status, "stopping");
  EXPECT_EQ(record->error, "服务端尚未就绪，已请求保存退出");
  EXPECT_TRUE(server_ended(outcome.id));
  // A failed wait sends the same single stop line as a stop by the user.
  EXPECT_EQ(read_file(server_folder("world1") / "standin-input.txt"), "stop\n");
  EXPECT_TRUE(instance_free());
}

// Calls the command directly instead of through run(), because the cancel has to come while the
// job is still going.
TEST_F(ServerRooms, ACancelWhileWaitingAsksTheServerToStop) {
  if (ran_in_own_network()) return;
  script("world1", "ready_after_ms=never\n");
  auto job = f.call("multiplayer_start", {{"request", request()}});
  ASSERT_TRUE(job) << job.error();
  const auto id = job->get<std::string>();
  bool preparing = false;
  // Up to 6000 rounds of 10 ms, about a minute, for the copy, the downloads and the launch. The
  // record appears only after the process has started, so a cancel from then on meets a live
  // server.
  for (int i = 0; i < 6000 && !preparing; ++i) {
    auto record = room(id);
    preparing = record && record->status == "preparing";
    if (!preparing) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(preparing) << "the room is recorded once the server runs";
  ASSERT_TRUE(f.call("cancel_job", {{"id", id}}));
  ASSERT_TRUE(server_ended(id)) << "asked to stop, the stand-in ends";
  auto record = room(id);
  EXPECT_EQ(record->status, "stopping");
  // A cancel and a missed deadline leave the readiness wait by the same result, so the room shows
  // the same error for both.
  EXPECT_EQ(record->error, "服务端尚未就绪，已请求保存退出");
  EXPECT_EQ(read_file(server_folder("world1") / "standin-input.txt"), "stop\n");
  EXPECT_TRUE(instance_free());
}

TEST_F(ServerRooms, AFailedCopyLeavesNoCopyBehind) {
  // A named pipe is neither a regular file nor a folder, so the copy gives up part of the way
  // through the save.
  ASSERT_EQ(::mkfifo((game_dir / "saves" / "world1" / "region" / "pipe").c_str(), 0644), 0);
  auto outcome = run(request());
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(*outcome.error, "存档包含符号链接，无法安全复制");
  EXPECT_TRUE(copies_in(server_folder("world1")).empty());
  // A partial world under this name would be taken for a finished one at the next start, which
  // would then skip the copy.
  EXPECT_FALSE(fs::exists(server_folder("world1") / "world"));
  EXPECT_FALSE(room(outcome.id));
}

// The server gets ready, then the relay turns the room down. The failure comes after the launch,
// so the room must stay recorded and the server must be told to stop.
TEST_F(ServerRooms, AFailedNetworkSetupTellsTheServerToStop) {
  const std::string url = build::relay_url;
  quendari::fakes::FakeRelay relay({.tls = true, .hosts = {url.substr(6, url.find('/', 6) - 6)}});
  relay.script_reply({quendari::fakes::RelayReply::Kind::text, R"({"type":"error","message":"房间已满"})"});
  // The download host and the relay, each with its own test CA; the relay's
  // host name goes to the relay alone.
  const std::string relay_host = url.substr(6, url.find('/', 6) - 6);
  const auto relay_overrides = relay.overrides_for(url);
  auto& overrides = f.state->net_overrides;
  // Entries begin with the host and a colon. The download host's entry for the relay has to go
  // first, or two rules would compete for the same name.
  std::erase_if(overrides.connect_to, [&](const std::string& entry) { return entry.starts_with(relay_host + ":"); });
  overrides.connect_to.insert(overrides.connect_to.end(), relay_overrides.connect_to.begin(),
                              relay_overrides.connect_to.end());
  // There is room for one extra CA file only, and PEM certificates can simply be joined. The old
  // file is read here, before the next line points the setting at the new one.
  write_file(dir / "both-ca.pem", read_file(overrides.extra_ca_file) + read_file(relay_overrides.extra_ca_file));
  overrides.extra_ca_file = (dir / "both-ca.pem").string();
  auto outcome = run(request({{"network", "relay"}}));
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(*outcome.error, "房间已满");
  auto record = room(outcome.id);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->status, "network-error");
  // The relay's own message reaches both the job's error and the room's record unchanged.
  EXPECT_EQ(record->error, "房间已满");
  EXPECT_TRUE(server_ended(outcome.id)) << "told to stop, the server saved and ended";
  EXPECT_EQ(read_file(server_folder("world1") / "standin-input.txt"), "stop\n");
  EXPECT_TRUE(instance_free());
}

TEST_F(ServerRooms, AStopWaitsForASavingServerAndNeverKillsIt) {
  if (ran_in_own_network()) return;
  f.state->timeouts.exit_room_wait = 1s;
  script("world1", "stop_delay_ms=4000\ncrlf=true\n");
  auto outcome = run(request());
  ASSERT_FALSE(outcome.refused || outcome.error) << outcome.refused.value_or(outcome.error.value_or(""));
  auto answer = f.call("multiplayer_stop", {{"id", outcome.id}});
  // An error answer although the stop line was sent: it tells the caller that the server is still
  // saving, and the room stays at "stopping".
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "已发送保存停止命令，服务端仍在保存，请稍后再查看；未强制结束进程。");
  EXPECT_EQ(room(outcome.id)->status, "stopping");
  ASSERT_TRUE(server_ended(outcome.id));
  EXPECT_TRUE(fs::exists(server_folder("world1") / "world" / "standin-saved")) << "it saved to the end";
  // Asking again after the server has ended succeeds and moves the room on to "stopped".
  answer = f.call("multiplayer_stop", {{"id", outcome.id}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(room(outcome.id)->status, "stopped");
  const std::string log = read_file(server_folder("world1") / "console.log");
  // The two lines must follow each other directly, which fails if the carriage returns are kept or
  // a blank line is added.
  EXPECT_NE(log.find("Done (0.1s)! For help, type \"help\"\n[Server thread/INFO]: Stopping the server\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find('\r'), std::string::npos) << "the server's CR LF lines end in LF alone";
}

TEST_F(ServerRooms, AServerThatIgnoresStopIsLeftRunning) {
  if (ran_in_own_network()) return;
  f.state->timeouts.exit_room_wait = 1s;
  script("world1", "on_stop=ignore\n");
  auto outcome = run(request());
  ASSERT_FALSE(outcome.refused || outcome.error) << outcome.refused.value_or(outcome.error.value_or(""));
  auto answer = f.call("multiplayer_stop", {{"id", outcome.id}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "已发送保存停止命令，服务端仍在保存，请稍后再查看；未强制结束进程。");
  EXPECT_EQ(room(outcome.id)->status, "stopping");
  const int pid = std::atoi(read_file(server_folder("world1") / "standin.pid").c_str());
  // Checked before the id is given to kill, because 0 would mean the whole process group of the
  // test.
  ASSERT_GT(pid, 1);
  // Signal 0 delivers nothing and only reports whether the process is there.
  EXPECT_EQ(::kill(pid, 0), 0) << "the launcher never ends the server itself";
  EXPECT_EQ(read_file(server_folder("world1") / "standin-input.txt"), "stop\n");

  // The server ends by other means; the next stop finds it gone.
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  ASSERT_TRUE(server_ended(outcome.id));
  answer = f.call("multiplayer_stop", {{"id", outcome.id}});
  ASSERT_TRUE(answer) << answer.error();
  // The exit signal also fires for a server that was killed, so the stop does not depend on the
  // server having answered.
  EXPECT_EQ(room(outcome.id)->status, "stopped");
}

// Each case breaks the chain from version list to version document to JAR entry one step further
// along, and each has a message of its own.
TEST_F(ServerRooms, MetadataWithoutAUsableServer) {
  const std::string manifest_path = "/mc/game/version_manifest_v2.json";
  const std::string doc_url = std::string("https://piston-meta.mojang.com") + kServerVersionDoc;
  const std::string jar_url = std::string("https://piston-data.mojang.com") + kServerJarPath;
  struct Case {
    const char* what;
    json manifest;
    json document;
    std::string message;
  };
  // The doubled braces make "versions" a list with one entry; the first case below has one pair
  // less, so there it is an object and not a list.
  const json listed = {{"versions", {{{"id", "1.20.1"}, {"url", doc_url}}}}};
  const std::vector<Case> cases = {
      {"no version list", {{"versions", {{"id", "1.20.1"}}}}, nullptr, "官方版本目录无效"},
      {"version not listed", {{"versions", {{{"id", "1.19"}, {"url", doc_url}}}}}, nullptr, "找不到此原版服务端版本"},
      {"entry without address", {{"versions", {{{"id", "1.20.1"}, {"url", 5}}}}}, nullptr, "版本元数据缺失"},
      {"no server download", listed, {{"downloads", {{"client", {{"url", jar_url}, {"sha1", jar_sha1}}}}}},
       "这个版本没有官方服务端下载"},
      {"no digest", listed, {{"downloads", {{"server", {{"url", jar_url}}}}}}, "官方服务端缺少 SHA-1"},
  };
  for (const auto& c : cases) {
    downloads.route("", manifest_path, {.body = c.manifest.dump()});
    // The cases that fail in the version list have no document of their own and leave the served
    // one as it was.
    if (!c.document.is_null()) downloads.route("", kServerVersionDoc, {.body = c.document.dump()});
    auto outcome = run(request());
    EXPECT_EQ(outcome.error.value_or(""), c.message) << c.what;
    EXPECT_FALSE(room(outcome.id)) << c.what;
    EXPECT_TRUE(instance_free()) << c.what;
  }
  // Counted over all the cases together: none of them got as far as asking for the JAR.
  EXPECT_EQ(downloads.count(kServerJarPath), 0u);

  // A JAR whose bytes do not match its digest is never run.
  downloads.route("", manifest_path, {.body = listed.dump()});
  // The last case left a document without a digest, so the complete one is put back and only the
  // JAR's bytes are wrong.
  serve_version_document(json{{"majorVersion", 17}});
  downloads.route("", kServerJarPath, {.body = "not the server"});
  auto outcome = run(request());
  ASSERT_TRUE(outcome.error);
  EXPECT_FALSE(room(outcome.id));
  // Nothing may be left under the cached name, where a later start could find it.
  EXPECT_FALSE(fs::exists(f.state->data_dir / "cache" / "servers" / "1.20.1.jar"));
}

}  // namespace
}  // namespace quendari::multiplayer
