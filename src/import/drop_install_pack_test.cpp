// drop_install_pack through the dispatcher, against the installation's
// loopback game and loader services and the machine's real Java.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/subsystem_commands.hpp"
#include "import/dropped_file_hash.hpp"
#include "import/import_test_support.hpp"
#include "import/pack_test_support.hpp"
#include "import/pending_drops.hpp"
#include "install/install_test_support.hpp"
#include "install/offline_scripts.hpp"
#include "net/http_status.hpp"
#include "tests/fakes/commands/command_call.hpp"

namespace quendari::import {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nlohmann::ordered_json;
namespace fs = std::filesystem;

// The steps of an indexed pack in the order they must start. Tests compare whole lists, so a
// renamed, added or reordered step shows up here.
const std::vector<std::string> kPackStepLabels = {"读取整合包清单", "下载并校验游戏文件", "准备兼容的 Java",
                                                  "下载整合包文件", "应用整合包配置", "创建并保存实例"};
// The steps of a complete game folder. The job is registered with the other list and changes to
// this one once the archive turns out to have no index.
const std::vector<std::string> kZipStepLabels = {"读取整合包清单", "应用整合包配置", "准备兼容的 Java",
                                                 "检查来源实例", "复制并导入实例", "刷新实例列表"};

// Gives each test its own world and drives the commands as the dispatcher would. A typical test
// writes an archive, inspects it for a token, starts the install and reads the job's last event,
// then compares the saved state and the folders on disk.
class DropInstallPack : public ::testing::Test {
 protected:
  DropInstallPack() {
    // token_as() fetches the ImportRuntime from the app, so the runtimes have to be registered
    // first.
    app::register_subsystem_runtimes(*world.app);
    // This override outlives the fixture object, so the destructor resets it to keep it from
    // leaking into the next test.
    install::set_script_executable_for_test("/opt/quendari/quendari");
    fs::create_directories(drops);
  }
  ~DropInstallPack() override { install::set_script_executable_for_test({}); }

  // Turns a missing reply into an error after 30 seconds, so a stuck command fails its test
  // instead of hanging the run.
  Result<ordered_json> call(std::string_view name, const json& args) {
    auto answers = std::make_shared<fakes::Answers>();
    fakes::dispatch_command(state::AppContext{*world.app, world.state}, name, args, answers->reply());
    if (!answers->wait_for(1, 30s)) return fail("<no answer>");
    // The reply may arrive on another thread, so the list is read under its mutex.
    std::lock_guard lock(answers->mutex);
    return answers->got.front();
  }
  // A failed inspection is recorded as a test failure and gives an empty token; the test goes on
  // and fails again where the token is used.
  std::string token_of(const fs::path& path) {
    auto answer = call("drop_inspect", {{"path", path.string()}});
    EXPECT_TRUE(answer) << answer.error();
    return answer ? (*answer)["token"].get<std::string>() : std::string();
  }
  // A pending record made directly, for kinds inspection would not give this file.
  std::string token_as(const fs::path& path, const std::string& kind) {
    // Fills in by hand what inspect_drop() would. The hash has to be the file's real one, or the
    // install would stop because the source had changed.
    DroppedFile record;
    record.source = path;
    record.sha256 = hash_dropped_file(path).value();
    record.kind = kind;
    record.name = path.filename().string();
    // Taken from the world's clock, the one the command measures a token's age with; the system
    // time could make the record look expired.
    record.created_at = unix_secs_from(world.state->clock->now());
    const std::string token = new_uuid_v4();
    EXPECT_EQ(store_pending_drop(*world.app->state<ImportRuntime>(), token, record, record.created_at), ok());
    return token;
  }
  // Starts the install and waits for the job's last event.
  ordered_json install(const std::string& token) {
    auto job = call("drop_install_pack", {{"token", token}});
    EXPECT_TRUE(job) << job.error();
    return job ? wait_done(job->get<std::string>()) : ordered_json();
  }
  // Rescans the recorded events every 20 ms for the one of this job marked done. The limit is real
  // time on the steady clock, so moving the world's clock does not affect it.
  ordered_json wait_done(const std::string& job, std::chrono::seconds limit = 90s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      for (const auto& [name, payload] : world.app->events()) {
        if (name == "job-progress" && payload["id"] == job && payload["done"] == true) return payload;
      }
      std::this_thread::sleep_for(20ms);
    }
    // Records the failure without leaving the test, and the empty JSON returned makes later
    // comparisons fail too.
    ADD_FAILURE() << "the job did not end";
    return {};
  }
  // Flattens the steps to "label:status" lines, so a mismatch prints as readable text and one
  // comparison covers names, order and states.
  static std::vector<std::string> step_statuses(const ordered_json& done) {
    std::vector<std::string> lines;
    for (const auto& step : done["steps"]) {
      lines.push_back(step["label"].get<std::string>() + ":" + step["status"].get<std::string>());
    }
    return lines;
  }
  // Builds the expected side for step_statuses() when every step should be in the same state.
  static std::vector<std::string> all(const std::vector<std::string>& labels, const std::string& status) {
    std::vector<std::string> lines;
    for (const auto& label : labels) lines.push_back(label + ":" + status);
    return lines;
  }
  // The labels of "job-progress" events that started a step, in order.
  std::vector<std::string> started_steps(const std::string& job) {
    std::vector<std::string> labels;
    for (const auto& [name, payload] : world.app->events()) {
      if (name != "job-progress" || payload["id"] != job || payload["done"] == true) continue;
      for (const auto& step : payload["steps"]) {
        const auto label = step["label"].get<std::string>();
        // A running step is repeated in event after event, so equal neighbours are merged: A, A, B
        // gives A, B. A step that started again after another one would be listed twice and fail
        // the comparison.
        if (step["status"] == "running" && (labels.empty() || labels.back() != label)) labels.push_back(label);
      }
    }
    return labels;
  }
  std::size_t count_events(std::string_view wanted) {
    std::size_t n = 0;
    // The comparison is a bool and adds 0 or 1.
    for (const auto& [name, payload] : world.app->events()) n += name == wanted;
    return n;
  }
  std::vector<std::string> work_folders() { return install::testing::entry_names(world.data() / "downloads" / "packs"); }
  std::vector<std::string> instance_folders() { return install::testing::entry_names(world.data() / "instances"); }

  // A pack of two files on the CDN with overrides, for `game` and the loader.
  fs::path write_mrpack(const std::string& file_name, const std::string& pack_name, const std::string& game,
                        const std::string& loader_key = "", const std::string& loader_version = "",
                        const std::string& mods_path = "/data/p/mod.jar") {
    // The same strings are served and passed to pack_entry(), so the index describes the served
    // bytes. Serving them on each call also undoes a broken route left by an earlier case.
    const std::string mod = fakes::generated_body(40'000);
    const std::string shader = "shader pack";
    world.serve("cdn.modrinth.com", "/data/p/mod.jar", mod);
    world.serve("cdn.modrinth.com", "/data/p/shader.zip", shader);
    // mods_path changes just the address in the index, which lets a test send the mod download to
    // a route of its own.
    const std::vector<PackFile> files = {
        testing::pack_entry("mods/mod.jar", mod, {testing::cdn_url(mods_path)}),
        testing::pack_entry("shaderpacks/shader.zip", shader, {testing::cdn_url("/data/p/shader.zip")})};
    const fs::path path = drops / file_name;
    // config/a.txt is in both override folders with different text, so the installed file tells
    // which of them was applied last.
    testing::write_pack(path, testing::pack_index(pack_name, game, files, loader_key, loader_version),
                        {{"overrides/config/a.txt", "overrides"},
                         {"client-overrides/config/a.txt", "client"},
                         {"overrides/options.txt", "lang:zh_cn"}});
    return path;
  }
  // A ZIP of a complete game folder: `.minecraft/versions/<inner>` on `base`.
  fs::path write_instance_zip(const std::string& file_name, const std::string& inner, std::optional<int> java,
                              bool fabric_child = false) {
    json base = testing::version_record("1.20.1");
    // Without a value the version record names no Java at all, which is the case that must fall
    // back to Java 8.
    if (java) base["javaVersion"] = {{"component", "java-runtime-gamma"}, {"majorVersion", *java}};
    std::vector<fakes::ZipEntry> entries = {
        {".minecraft/versions/1.20.1/1.20.1.json", base.dump()},
        {".minecraft/versions/1.20.1/1.20.1.jar", "game jar"},
        {".minecraft/mods/inside.jar", "mod"},
        {".minecraft/options.txt", "lang:zh_cn"}};
    // The child depends on 1.20.1 and adds the Fabric loader library. Without it, inner is not
    // used and the archive holds the base version alone.
    if (fabric_child) {
      entries.push_back({".minecraft/versions/" + inner + "/" + inner + ".json",
                         testing::version_record(inner, "net.fabricmc:fabric-loader:0.16.9", "1.20.1").dump()});
    }
    const fs::path path = drops / file_name;
    fakes::write_zip(path, entries);
    return path;
  }

  // Must stay above drops, which is initialised from world.dir; members are initialised in the
  // order they are declared.
  install::testing::InstallWorld world;
  fs::path drops = world.dir / "drops";
};

TEST_F(DropInstallPack, AVanillaPackBecomesAListedInstance) {
  world.add_game();
  const auto token = token_of(write_mrpack("pack.mrpack", "测试整合包", "1.20.1"));
  auto job = call("drop_install_pack", {{"token", token}});
  ASSERT_TRUE(job) << job.error();
  const auto done = wait_done(job->get<std::string>());
  EXPECT_EQ(done["label"], "整合包「测试整合包」已安装");
  EXPECT_TRUE(done["error"].is_null()) << done["error"];
  EXPECT_EQ(step_statuses(done), all(kPackStepLabels, "completed"));
  // Equal to the full list, so each step was seen running, in order, and none was skipped or
  // started again later.
  EXPECT_EQ(started_steps(job->get<std::string>()), kPackStepLabels);

  const auto saved = world.saved();
  ASSERT_EQ(saved.size(), 1u);
  // The instance written to disk and the one listed in memory must be the same.
  EXPECT_EQ(saved[0], world.listed().at(0));
  EXPECT_EQ(saved[0].name, "测试整合包");
  EXPECT_EQ(saved[0].version, "1.20.1");
  EXPECT_EQ(saved[0].loader, "原版");
  EXPECT_TRUE(saved[0].managed);
  const fs::path game_dir = saved[0].game_dir;
  EXPECT_EQ(fakes::read_file(game_dir / "mods" / "mod.jar"), fakes::generated_body(40'000));
  EXPECT_EQ(fakes::read_file(game_dir / "shaderpacks" / "shader.zip"), "shader pack");
  // The client's text wins, so client-overrides are applied on top of overrides.
  EXPECT_EQ(fakes::read_file(game_dir / "config" / "a.txt"), "client");
  EXPECT_EQ(fakes::read_file(game_dir / "options.txt"), "lang:zh_cn");
  EXPECT_TRUE(fs::exists(install::offline_script_path(*world.state, saved[0].id)));
  // Counted before the second install below, which would add an event of its own.
  EXPECT_EQ(count_events("instances-changed"), 1u);
  EXPECT_TRUE(work_folders().empty());

  // The record stays usable: the same token gives a second instance.
  const auto again = install(token);
  EXPECT_EQ(again["label"], "整合包「测试整合包」已安装");
  // Installing a pack of the same name again neither replaces the first instance nor shares its
  // folder.
  EXPECT_EQ(world.saved().size(), 2u);
  EXPECT_EQ(instance_folders().size(), 2u);
  EXPECT_TRUE(work_folders().empty());
}

TEST_F(DropInstallPack, AFabricPackInAZipRecordIsInstalledFromItsIndex) {
  world.add_game();
  world.add_profile_loader("fabric", "1.20.1", json::array({{{"loader", {{"version", "0.16.9"}, {"stable", true}}}}}),
                           "0.16.9");
  const auto archive = write_mrpack("fabric.zip", "Fabric 包", "1.20.1", "fabric-loader", "0.16.9");
  // Inspection would call this archive "mrpack" because it has an index. Storing it as "zip" shows
  // that the installer looks into the archive again rather than relying on the recorded kind.
  const auto done = install(token_as(archive, "zip"));
  EXPECT_EQ(done["label"], "整合包「Fabric 包」已安装") << done["error"];
  EXPECT_EQ(step_statuses(done), all(kPackStepLabels, "completed"));
  ASSERT_EQ(world.saved().size(), 1u);
  EXPECT_EQ(world.saved()[0].loader, "Fabric");
  // The version id is made of the loader's version and then the game's, unlike the vanilla pack,
  // where it is the plain game version.
  EXPECT_EQ(world.saved()[0].version, "fabric-loader-0.16.9-1.20.1");
  EXPECT_TRUE(fs::exists(fs::path(world.saved()[0].game_dir) / "mods" / "mod.jar"));
  EXPECT_TRUE(work_folders().empty());
}

TEST_F(DropInstallPack, ALinkWhoseDownloadHasNoIndexIsImportedAsACompleteInstance) {
  // No Fabric child is asked for, so the inner name never enters the archive.
  const auto archive = write_instance_zip("served.zip", "ignored", 17);
  // The address ends in .mrpack but delivers a complete game folder, so the choice of steps has to
  // wait for the downloaded contents.
  world.serve("github.com", "/o/r/releases/download/v1/pack.mrpack", install::testing::read_bytes(archive));
  // The archive has no index to name the pack, so the instance takes its name from this link file,
  // without the extension.
  fakes::write_file(drops / "我的整合包.url", "[InternetShortcut]\nURL=https://github.com/o/r/releases/download/v1/pack.mrpack\n");
  const auto token = token_of(drops / "我的整合包.url");
  auto job = call("drop_install_pack", {{"token", token}});
  ASSERT_TRUE(job) << job.error();
  const auto done = wait_done(job->get<std::string>());
  EXPECT_EQ(done["label"], "整合包「我的整合包」已安装") << done["error"];
  EXPECT_EQ(step_statuses(done), all(kZipStepLabels, "completed"));
  EXPECT_EQ(started_steps(job->get<std::string>()), kZipStepLabels);
  ASSERT_EQ(world.saved().size(), 1u);
  const auto added = world.saved().at(0);
  EXPECT_EQ(added.name, "我的整合包");
  // Unlike an instance built from a pack index, the imported game folder is not marked as managed.
  EXPECT_FALSE(added.managed);
  EXPECT_EQ(fakes::read_file(fs::path(added.game_dir) / "mods" / "inside.jar"), "mod");
  EXPECT_TRUE(fs::exists(install::offline_script_path(*world.state, added.id)));
  // A lower bound only, since this import path may announce the change more than once.
  EXPECT_GE(count_events("instances-changed"), 1u);
  EXPECT_TRUE(work_folders().empty());
}

TEST_F(DropInstallPack, ACompleteInstanceZipIsNamedAfterTheFileAndGetsItsJava) {
  // Java 8 for the record without javaVersion: a stand-in that answers as 8.
  install::testing::write_fake_java(world.dir / "java8" / "bin" / "java", "1.8.0_401");
  world.seed_java(8, world.dir / "java8" / "bin" / "java");
  struct ZipCase {
    std::string file;
    std::optional<int> java;
    bool fabric_child;
    std::string version;  // the one imported
  };
  // The first archive holds parent and child and asks for Java 17; the second has the base version
  // alone and names no Java, so it needs the seeded Java 8.
  const std::vector<ZipCase> cases = {
      {"整合包 v2.zip", 17, true, "Fabric 1.20.1"},  // the child is chosen over its parent
      {"old.pack.zip", std::nullopt, false, "1.20.1"},
  };
  for (const auto& c : cases) {
    const auto archive = write_instance_zip(c.file, "Fabric 1.20.1", c.java, c.fabric_child);
    const auto done = install(token_of(archive));
    // stem() removes the last extension only, so "old.pack.zip" becomes "old.pack".
    const std::string stem = fs::path(c.file).stem().string();
    EXPECT_EQ(done["label"], "整合包「" + stem + "」已安装") << done["error"];
    const auto listed = world.listed();
    ASSERT_FALSE(listed.empty());
    // The cases share one world, so the list grows and the newest instance is the last.
    EXPECT_EQ(listed.back().name, stem);
    EXPECT_EQ(listed.back().version, c.version);
  }
  // Without a runtime of the record's major the install stops at the Java step.
  fs::remove_all(world.data() / "runtimes" / "java-8-x64");
  auto no_java = install(token_of(write_instance_zip("third.zip", "x", std::nullopt)));
  EXPECT_EQ(no_java["label"], "整合包安装未完成");
  // Still the two from the loop: the failed third install added nothing.
  EXPECT_EQ(world.listed().size(), 2u);
  EXPECT_TRUE(work_folders().empty());
}

// Each case breaks a different stage: fetching a file, verifying it, and saving the state at the
// very end. The outcome must be the same for all of them: no instance in memory or on disk, and no
// folders left over.
TEST_F(DropInstallPack, FailuresLeaveNoInstanceAndNoWorkFolder) {
  world.add_game();
  struct FailureCase {
    std::string title;
    std::function<void()> arrange;
    std::string error;
  };
  // A failed pack file is reported with its path inside the pack in front of the reason.
  const std::string mod_404 = "mods/mod.jar：" + net::http_status_message("下载整合包文件", 404);
  // The altered body is 39,999 generated bytes and a question mark, 40,000 in all. Its size
  // matches the index, so a check of the size alone would let it through.
  const std::vector<FailureCase> cases = {
      {"a pack file that is not there", [&] { world.server.route("cdn.modrinth.com", "/data/p/mod.jar", {.status = 404}); },
       mod_404},
      {"a pack file with other bytes",
       [&] { world.serve("cdn.modrinth.com", "/data/p/mod.jar", fakes::generated_body(39'999) + "?"); },
       "mods/mod.jar：整合包文件校验失败，未安装"},
      // A folder where state.json belongs: the state write alone fails.
      {"state.json that cannot be written", [&] { fs::create_directories(world.data() / "state.json"); },
       "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    // Writes the pack and serves the good bytes again in each round, so that a case meets its own
    // fault and not the previous one's.
    const auto path = write_mrpack("pack.mrpack", "坏包", "1.20.1");
    const auto token = token_of(path);
    // Done after the inspection, so the token is valid and the fault first shows during the
    // install.
    c.arrange();
    const auto done = install(token);
    // Clears the way before saved() reads the state below and before the next round; in the other
    // cases there is nothing to remove.
    fs::remove_all(world.data() / "state.json");
    EXPECT_EQ(done["label"], "整合包安装未完成") << c.title;
    ASSERT_TRUE(done["error"].is_string()) << c.title;
    // Searches for the text instead of comparing, because the message may have more around it.
    EXPECT_NE(done["error"].get<std::string>().find(c.error), std::string::npos) << c.title << ": " << done["error"];
    EXPECT_TRUE(world.listed().empty()) << c.title;
    EXPECT_TRUE(world.saved().empty()) << c.title;
    EXPECT_TRUE(instance_folders().empty()) << c.title;
    EXPECT_TRUE(work_folders().empty()) << c.title;
    // The game version stays in the shared store.
    EXPECT_TRUE(fs::exists(world.store() / "versions" / "1.20.1" / "1.20.1.jar")) << c.title;
    // The last event must show where the job stopped, not just that it did.
    const bool failed_step = std::ranges::any_of(done["steps"], [](const auto& s) { return s["status"] == "failed"; });
    EXPECT_TRUE(failed_step) << c.title;
  }
}

TEST_F(DropInstallPack, CancelWhileWaitingForTheLockAndWhileDownloading) {
  world.add_game();
  // A short poll interval lets a job that waits for the lock notice its cancel quickly.
  world.state->timeouts.cancel_poll = 20ms;
  const auto token = token_of(write_mrpack("pack.mrpack", "等待", "1.20.1"));
  {
    // Held by the test itself, so the job cannot get past its wait and the cancel is bound to meet
    // it there.
    auto held = world.state->operation_lock.lock();
    auto job = call("drop_install_pack", {{"token", token}});
    ASSERT_TRUE(job);
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(call("cancel_job", {{"id", job->get<std::string>()}}));
    const auto done = wait_done(job->get<std::string>(), 10s);
    EXPECT_EQ(done["label"], "整合包安装未完成");
    EXPECT_EQ(done["error"], "已取消整合包安装");
    // The install never began, so the steps stay pending; ending the job as failed must not mark
    // one of them as failed.
    EXPECT_EQ(step_statuses(done), all(kPackStepLabels, "pending"));
  }
  EXPECT_FALSE(fs::exists(world.data() / "downloads" / "packs"));  // no work folder was made

  // The server holds back its reply for 30 seconds, longer than the 20 seconds wait_done() allows
  // below. The job can end in time only if the cancel breaks off the open request.
  world.server.route("cdn.modrinth.com", "/data/p/slow.jar", {.generated_size = 40'000, .delay_before_head = 30s});
  const auto slow = token_of(write_mrpack("slow.mrpack", "慢包", "1.20.1", "", "", "/data/p/slow.jar"));
  auto job = call("drop_install_pack", {{"token", slow}});
  ASSERT_TRUE(job);
  const auto until = std::chrono::steady_clock::now() + 60s;
  // Waits until the request has reached the server, so the cancel falls into the download and not
  // into an earlier step.
  while (world.server.count("/data/p/slow.jar") == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(call("cancel_job", {{"id", job->get<std::string>()}}));
  const auto done = wait_done(job->get<std::string>(), 20s);
  EXPECT_EQ(done["label"], "整合包安装未完成");
  // Six files download at once; whichever sees the cancel first names itself.
  EXPECT_THAT(done["error"].get<std::string>(), ::testing::EndsWith("：已取消整合包下载"));
  // The game files may be finished by now, but the cancelled pack must still leave no instance and
  // no folders.
  EXPECT_TRUE(world.listed().empty());
  EXPECT_TRUE(instance_folders().empty());
  EXPECT_TRUE(work_folders().empty());
}

TEST_F(DropInstallPack, TheCommandsOwnRefusals) {
  world.add_game();
  const auto token = token_of(write_mrpack("pack.mrpack", "包", "1.20.1"));
  fakes::write_zip(drops / "mod.jar", {{"fabric.mod.json", "{}"}});
  EXPECT_EQ(call("drop_install_pack", {{"token", token_of(drops / "mod.jar")}}), fail("这个文件不是整合包"));
  // A token that was never issued gets the same message as an expired one.
  EXPECT_EQ(call("drop_install_pack", {{"token", "unknown"}}), fail("文件检查已过期，请重新拖入。"));

  // 899 seconds old is still usable, 900 is not (the clock moves, not the test).
  world.clock->advance(std::chrono::seconds(899));
  auto job = call("drop_install_pack", {{"token", token}});
  ASSERT_TRUE(job) << job.error();
  // Lets the accepted install finish before the clock moves on, so it does not overlap the checks
  // that follow.
  wait_done(job->get<std::string>());
  world.clock->advance(std::chrono::seconds(1));
  EXPECT_EQ(call("drop_install_pack", {{"token", token}}), fail("文件检查已过期，请重新拖入。"));

  // With the probe sites failing, the same token is refused for being offline although it has also
  // expired, which shows that the network is checked first.
  world.server.answer_probe_sites(503);
  EXPECT_EQ(call("drop_install_pack", {{"token", token}}), fail("当前离线。只可启动或管理已有实例；连接网络后重试。"));
}

}  // namespace
}  // namespace quendari::import
