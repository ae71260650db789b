/*
 * Runs the background check against a fake HTTP server and a test instance, and judges it by three
 * traces: the cache files on disk, the events recorded by the headless app and the requests logged
 * by the server. The fixture's constructor shortens the waits and registers default answers, so a
 * test replaces only the routes and timeouts it cares about before it calls run(). That call
 * blocks until the check ends; tests that must act while the check is waiting put it in
 * std::async. The decision table calls decide_update and form_encode directly and needs no server.
 */
#include "content/mod_update_check.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <future>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "content/content_test_support.hpp"
#include "content/instance_caches.hpp"
#include "content/modrinth_test_support.hpp"
#include "platform/headless_app.hpp"

namespace quendari::content {
namespace {

using nlohmann::json;
using testing::ContentInstance;
using testing::read_file;
using testing::write_file;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class UpdateCheck : public testing::ModrinthTest {
 protected:
  // The pauses are zero so that a run ends quickly; a test that measures one sets it again. The
  // three API routes answer with valid but empty results, so no jar has a project or an update
  // until a test says so.
  UpdateCheck() {
    state().net_overrides = server.overrides();
    auto& t = state().timeouts;
    t.cancel_poll = 10ms;
    t.mod_update_start = 0ms;
    t.mod_update_lock_retry = 20ms;
    t.mod_update_instance_pause = 0ms;
    t.mod_update_chunk_pause = 0ms;
    t.mod_update_hash_pause = 0ms;
    set_online(true);
    api_json("/version_files", "{}");
    api_json("/version_files/update", "{}");
    api_json("/projects", "[]");
  }
  state::AppState& state() { return *inst.state; }

  // Both probe hosts change together, so that neither can still answer 200 when a test wants to be
  // offline.
  void set_online(bool online) {
    fakes::Route route;
    route.status = online ? 200 : 503;
    server.route("www.baidu.com", "/", route);
    server.route("www.cloudflare.com", "/", route);
  }

  // Another instance sharing the version records of "inst".
  fs::path add_instance(const std::string& id, const std::string& loader) {
    // The copy keeps the game version and all other settings of "inst"; only the id, loader and
    // game folder differ. No jar is put into the new folder.
    state::Instance other = inst.instance;
    other.id = id;
    other.loader = loader;
    other.game_dir = (inst.dir / ("game-" + id)).string();
    fs::create_directories(other.game_dir);
    (*state().config.lock())->instances.push_back(other);
    return other.game_dir;
  }

  void run() { check_mod_updates(app, inst.state, exiting); }

  // Keeps the recorded order and any duplicates, so a comparison with a one-element list also
  // proves that no second event was sent.
  std::vector<std::string> updated_ids() {
    std::vector<std::string> ids;
    for (const auto& [name, payload] : app.events())
      if (name == kModsUpdatedEvent) ids.push_back(payload["id"]);
    return ids;
  }
  // Leaves out the connectivity probes, which reach the same fake server under other host names.
  std::vector<fakes::LoggedRequest> api_requests() const {
    std::vector<fakes::LoggedRequest> out;
    for (const auto& r : server.requests())
      if (r.host == "api.modrinth.com") out.push_back(r);
    return out;
  }
  // Looks for the file itself, because a missing file and a cache without rows mean different
  // things: the first is an instance that was skipped or not finished, the second one that was
  // examined and has no jars.
  bool has_cache(const std::string& id) { return fs::exists(update_cache_path(state().data_dir, id)); }
  Cache cache(const std::string& id = "inst") { return load_update_cache(state().data_dir, id); }

  ContentInstance inst;
  platform::HeadlessApp app;
  runtime::CancelFlag exiting = runtime::make_cancel_flag();
};

TEST_F(UpdateCheck, WhichInstancesAreExamined) {
  add_instance("plain-en", "vanilla");
  add_instance("plain-zh", "原版");
  add_instance("no-ids", "Vanilla");  // not skipped by name, but no loader ids
  for (int i = 0; i < 150; ++i) add_instance("m" + std::to_string(i), "Fabric");
  run();
  const auto ids = updated_ids();
  // "inst" and 99 of the modded ones: the first 100 in state order ("no-ids" among them, without a file).
  ASSERT_EQ(ids.size(), 99u);
  EXPECT_EQ(ids.front(), "inst");
  // The two instances skipped by name use up no place: "inst", "no-ids" and m0 to m97 make 1 + 1 +
  // 98 = 100, so m97 is the last one examined and m98 is past the limit.
  EXPECT_EQ(ids.back(), "m97");
  EXPECT_FALSE(has_cache("plain-en"));
  EXPECT_FALSE(has_cache("plain-zh"));
  EXPECT_FALSE(has_cache("no-ids"));
  EXPECT_TRUE(has_cache("m97"));
  EXPECT_FALSE(has_cache("m98"));
  // Empty mods folders: empty rows and no Modrinth request at all.
  EXPECT_TRUE(cache("m0").rows.empty());
  EXPECT_TRUE(api_requests().empty());
}

TEST_F(UpdateCheck, ChunksOf100ThenProjects) {
  // Long enough to be measured. The gap check below asks for 70 ms, which leaves 10 ms for timing
  // differences.
  state().timeouts.mod_update_chunk_pause = 80ms;
  json known = json::object();
  for (int i = 0; i < 230; ++i) {
    // Three digits make name order and number order agree (m005 before m010), which the checks of
    // the project order and of row 5 rely on.
    const std::string name = fmt::format("m{:03}.jar", i);
    write_file(inst.mods() / name, "mod " + name);
    known[fakes::sha1_hex("mod " + name)] = {{"id", "V" + std::to_string(i)}, {"project_id", "P" + std::to_string(i)}};
  }
  // Every chunk receives this same full answer, so each answer also holds hashes that the chunk
  // did not ask about.
  api_json("/version_files", known.dump());
  run();
  auto requests = api_requests();
  std::vector<std::string> order;
  for (const auto& r : requests) order.push_back(r.path);
  // 230 jars make chunks of 100, 100 and 30, each asking first for the known files and then for
  // their updates. The 230 distinct projects are split the same way, but only after the last chunk
  // of jars.
  EXPECT_EQ(order, (std::vector<std::string>{"/v2/version_files", "/v2/version_files/update", "/v2/version_files",
                                             "/v2/version_files/update", "/v2/version_files",
                                             "/v2/version_files/update", "/v2/projects", "/v2/projects",
                                             "/v2/projects"}));
  std::vector<std::size_t> sizes;
  for (std::size_t i = 0; i < 6; ++i) sizes.push_back(json::parse(requests[i].body)["hashes"].size());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{100, 100, 100, 100, 30, 30}));
  const json update_body = json::parse(requests[1].body);
  EXPECT_EQ(update_body["loaders"], json({"fabric"}));
  EXPECT_EQ(update_body["game_versions"], json({"1.20.1"}));
  EXPECT_EQ(update_body["algorithm"], "sha1");
  // Each pair is followed by the chunk wait.
  for (std::size_t i = 1; i + 1 < requests.size() && i < 6; i += 2) {
    // Request i is the second of a pair and i + 1 whatever follows it. At i = 5 that is the first
    // projects request, so the pause after the last chunk is covered too.
    EXPECT_GE(requests[i + 1].received - requests[i].answered, 70ms) << i;
  }
  // Projects in order of first appearance, form-encoded.
  EXPECT_TRUE(requests[6].target.starts_with("/v2/projects?ids=%5B%22P0%22%2C%22P1%22%2C")) << requests[6].target;
  EXPECT_EQ(cache().rows.size(), 230u);
  EXPECT_EQ(cache().rows[5].project_id, "P5");
}

TEST_F(UpdateCheck, DecisionTable) {
  const std::string own(40, 'a');
  LocalMod mod;
  mod.sha1 = own;
  mod.project_id = "P";
  // Starts from a candidate that fits and applies the change as a JSON merge patch: arrays are
  // replaced whole, and null removes the member, which is how the "no version_number" case gets
  // its input.
  auto candidate = [](json change = json::object()) {
    json v = {{"id", "V2"},
              {"project_id", "P"},
              {"version_number", "2.0"},
              {"game_versions", {"1.20.1"}},
              {"loaders", {"fabric"}},
              {"files", {{{"primary", true}, {"hashes", {{"sha1", std::string(40, 'b')}}}}}}};
    v.merge_patch(change);
    return v;
  };
  const std::vector<std::string> fabric = {"fabric"};
  const std::vector<std::string> quilt = {"quilt", "fabric"};
  // An empty update_name means that no update may be offered. Otherwise only the name varies,
  // since every accepted candidate keeps id V2 and project P.
  struct Case {
    const char* name;
    json version;
    std::vector<std::string> loaders;
    std::optional<std::string> update_name;
  };
  // Each row changes one property of the fitting candidate or the loader list. Forty "A" equal the
  // mod's own forty "a" because hashes are compared without regard to case, so that candidate is
  // the installed file itself. Quilt takes the Fabric version because its loader list also
  // contains "fabric". A version number of 200 characters is cut to 120, and a missing one is
  // replaced by a fixed text.
  const std::vector<Case> cases = {
      {"newer version", candidate(), fabric, "2.0"},
      {"same hash in other case", candidate({{"files", {{{"hashes", {{"sha1", std::string(40, 'A')}}}}}}}), fabric,
       std::nullopt},
      {"another project", candidate({{"project_id", "Q"}}), fabric, std::nullopt},
      {"game version missing", candidate({{"game_versions", {"1.20"}}}), fabric, std::nullopt},
      {"no shared loader", candidate({{"loaders", {"forge"}}}), fabric, std::nullopt},
      {"quilt accepts fabric", candidate(), quilt, "2.0"},
      {"no version_number", candidate({{"version_number", nullptr}}), fabric, "新版本"},
      {"200 characters", candidate({{"version_number", std::string(200, 'x')}}), fabric, std::string(120, 'x')},
      {"empty id", candidate({{"id", ""}}), fabric, std::nullopt},
      {"hash of 39", candidate({{"files", {{{"hashes", {{"sha1", std::string(39, 'b')}}}}}}}), fabric, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto update = decide_update(mod, c.version, "1.20.1", c.loaders);
    ASSERT_EQ(update.has_value(), c.update_name.has_value());
    if (update) {
      EXPECT_EQ(*update, (Update{"V2", "P", *c.update_name}));
    }
  }
  // A mod without a known project gets no update, even from the candidate that the first row of
  // the table accepts.
  LocalMod unknown = mod;
  unknown.project_id.reset();
  EXPECT_FALSE(decide_update(unknown, candidate(), "1.20.1", fabric));
  // These are form rules, not URI percent-encoding: the tilde becomes %7E and the space a plus,
  // while the star stays as it is.
  EXPECT_EQ(form_encode("[\"a b\",\"*-._~\"]"), "%5B%22a+b%22%2C%22*-._%7E%22%5D");
}

TEST_F(UpdateCheck, FindingsUpdatesAndSharedIcons) {
  write_file(inst.mods() / "a.jar", "A");
  write_file(inst.mods() / "b.jar", "B");
  write_file(inst.mods() / "c.jar", "C");
  const std::string a = fakes::sha1_hex("A"), b = fakes::sha1_hex("B"), c = fakes::sha1_hex("C");
  // The entry for c is a string where an object belongs. Its row must still be written, without a
  // project, and must not spoil the other two.
  api_json("/version_files", json{{a, {{"id", "VA"}, {"project_id", "PS"}}},
                                  {b, {{"id", "VB"}, {"project_id", "PS"}}},
                                  {c, "unknown"}}
                                 .dump());
  json newer = {{"id", "VN"},
                {"project_id", "PS"},
                {"version_number", "3.1"},
                {"game_versions", {"1.20.1"}},
                {"loaders", {"fabric"}},
                {"files", {{{"hashes", {{"sha1", std::string(40, 'f')}}}}}}};
  // Only a has an entry here. b belongs to the same project but must not inherit the update,
  // although it does share the icon.
  api_json("/version_files/update", json{{a, newer}}.dump());
  api_json("/projects", R"([{"id":"PS","icon_url":"https://cdn.modrinth.com/i.png"}])");
  run();
  auto rows = cache().rows;
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].sha1, a);
  EXPECT_EQ(rows[0].version_id, "VA");
  EXPECT_EQ(rows[0].update, (Update{"VN", "PS", "3.1"}));
  EXPECT_EQ(rows[1].update, std::nullopt);
  EXPECT_EQ(rows[0].icon_url, "https://cdn.modrinth.com/i.png");
  EXPECT_EQ(rows[1].icon_url, "https://cdn.modrinth.com/i.png");
  EXPECT_EQ(rows[2].project_id, std::nullopt);
  // Two rows name PS, yet the project is asked for once and its icon is given to both.
  EXPECT_EQ(server.count("/v2/projects"), 1u);
  auto projects = api_requests().back();
  EXPECT_EQ(projects.target, "/v2/projects?ids=%5B%22PS%22%5D");
  EXPECT_EQ(updated_ids(), std::vector<std::string>{"inst"});
}

TEST_F(UpdateCheck, ASecondRunReadsNoUnchangedJar) {
  const fs::path jar = inst.mods() / "a.jar";
  write_file(jar, "first");
  run();
  ASSERT_EQ(cache().rows.size(), 1u);
  EXPECT_EQ(cache().rows[0].sha1, fakes::sha1_hex("first"));
  // Same size and time, other bytes: only a read of the file would notice.
  struct stat before {};
  ::stat(jar.c_str(), &before);
  write_file(jar, "other");
  // Puts the access and modification times back to the nanosecond. The change time cannot be
  // restored this way, so the test also requires that it plays no part in recognising a jar.
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, jar.c_str(), times, 0), 0);
  write_file(inst.mods() / "b.jar", "second");
  run();
  auto rows = cache().rows;
  ASSERT_EQ(rows.size(), 2u);
  // The hash of the old bytes is the proof that the cached row was reused; b.jar has no earlier
  // row and is hashed.
  EXPECT_EQ(rows[0].sha1, fakes::sha1_hex("first"));
  EXPECT_EQ(rows[1].sha1, fakes::sha1_hex("second"));
  // A renamed jar is found under its new name only, and hashed again.
  fs::rename(jar, inst.mods() / "a.jar.disabled");
  run();
  rows = cache().rows;
  // Renaming keeps the size and modification time, so only the name makes the lookup miss. The
  // fresh hash now shows the bytes that were swapped in unnoticed.
  ASSERT_EQ(rows[0].file, "a.jar.disabled");
  EXPECT_EQ(rows[0].sha1, fakes::sha1_hex("other"));
}

TEST_F(UpdateCheck, FailuresLeaveTheOldCacheAndEmitNothing) {
  // A valid cache that a successful run would have to change, since a.jar would add a row.
  // Comparing the whole text shows that it was not rewritten.
  const std::string old_text = R"({"checked_at":7,"rows":[]})";
  write_file(update_cache_path(state().data_dir, "inst"), old_text);
  write_file(inst.mods() / "a.jar", "A");
  fakes::Route broken;
  broken.status = 500;
  // The first request of the pair still succeeds, so this also shows that a half-finished chunk
  // does not reach the cache.
  api("/version_files/update", broken);
  run();
  EXPECT_EQ(read_file(update_cache_path(state().data_dir, "inst")), old_text);
  EXPECT_TRUE(updated_ids().empty());

  api_json("/version_files/update", "{}");
  // Opening a named pipe for reading normally blocks until a writer appears. The check must end
  // without waiting for one, and the pipe makes the whole instance fail, although a.jar beside it
  // is readable.
  ASSERT_EQ(::mkfifo((inst.mods() / "x.jar").c_str(), 0600), 0);
  auto done = std::async(std::launch::async, [&] { run(); });
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(read_file(update_cache_path(state().data_dir, "inst")), old_text);
  EXPECT_TRUE(updated_ids().empty());
}

TEST_F(UpdateCheck, OfflineAtTheSecondInstanceEndsTheRun) {
  add_instance("second", "Fabric");
  add_instance("third", "Fabric");
  // The first instance's own event is the switch, so the connection is lost after "inst" is done
  // and before the next instance is finished.
  app.add_sink([this](const std::string& event, const nlohmann::ordered_json&) {
    if (event == kModsUpdatedEvent) set_online(false);
  });
  run();
  EXPECT_EQ(updated_ids(), std::vector<std::string>{"inst"});
  EXPECT_FALSE(has_cache("second"));
  EXPECT_FALSE(has_cache("third"));
}

TEST_F(UpdateCheck, AHeldOperationLockIsWaitedOutNotTaken) {
  auto held = state().operation_lock.lock();
  auto done = std::async(std::launch::async, [&] { run(); });
  // 300 ms is fifteen times the 20 ms retry interval, so the check has met the held lock
  // repeatedly by then.
  EXPECT_EQ(done.wait_for(300ms), std::future_status::timeout);
  EXPECT_FALSE(has_cache("inst"));
  // Not even a connectivity probe has gone out: the lock is looked at before the network is used.
  EXPECT_TRUE(server.requests().empty());
  // Must come before the next wait, because the check cannot finish while this thread holds the
  // lock.
  held.release();
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(has_cache("inst"));
  EXPECT_FALSE(state().operation_lock.is_locked());
}

TEST_F(UpdateCheck, StartedOnceAndAnExitEndsTheFirstWait) {
  state().timeouts.mod_update_start = 12000ms;
  EXPECT_TRUE(start_mod_update_check(app, inst.state, exiting));
  EXPECT_FALSE(start_mod_update_check(app, inst.state, exiting));
  // The real pause: an exit request ends it at once.
  auto direct = std::async(std::launch::async, [&] { run(); });
  // Gives the check time to enter its start wait, so that the flag interrupts a wait in progress.
  std::this_thread::sleep_for(100ms);
  // The flag is shared with the task started above, so this ends both waits.
  exiting->store(true);
  // One second is far below the 12 s start wait, so being ready now means that the flag ended it
  // and not the clock.
  ASSERT_EQ(direct.wait_for(1s), std::future_status::ready);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(has_cache("inst"));
}

TEST_F(UpdateCheck, TheStartedTaskWritesTheCache) {
  EXPECT_TRUE(start_mod_update_check(app, inst.state, exiting));
  // The task hands back nothing to wait on, so the event is polled for, up to 500 times 10 ms, or
  // about 5 s. The cache is written before the event is sent and must exist once the event is
  // seen.
  for (int i = 0; i < 500 && updated_ids().empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(updated_ids(), std::vector<std::string>{"inst"});
  EXPECT_TRUE(has_cache("inst"));
}

}  // namespace
}  // namespace quendari::content
