/*
 * Runs the update against fake Modrinth, download and probe hosts, with jars and an update cache
 * written to a test instance. The fixture serves one fitting version, V11 of project PFOO, and its
 * jar; install_old adds the old jar and a matching cache row, so update() succeeds unless a test
 * spoils one piece. The tests compare the exact refusal text and look at the logged requests,
 * which shows not only that an update is refused but also how early.
 */
#include "content/mod_update_command.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "content/content_test_support.hpp"
#include "content/file_stamp.hpp"
#include "content/instance_caches.hpp"
#include "content/modrinth_test_support.hpp"
#include "platform/headless_app.hpp"

namespace quendari::content {
namespace {

using nlohmann::json;
using testing::ContentInstance;
using testing::folder_names;
using testing::read_file;
using testing::write_file;
using Names = std::vector<std::string>;
namespace fs = std::filesystem;

// The command's own constant is local to its source file, so the text is repeated here and both
// must change together.
constexpr const char* kIncompatible = "这个更新不兼容当前实例，已停止。";
constexpr const char* kMissingDependency =
    "更新还需要新增或升级前置模组。请让 AI 根据当前模组清单处理依赖后重试。旧模组保持不变。";

class ModUpdate : public testing::ModrinthTest {
 protected:
  ModUpdate() {
    inst.state->net_overrides = server.overrides();
    server.route("www.baidu.com", "/", {});
    server.route("www.cloudflare.com", "/", {});
    // Built outside the mods folder and read back, so that the served bytes and the hash in
    // version() come from the same file.
    fakes::write_zip(inst.dir / "new.jar", {{"fabric.mod.json", R"({"id":"foo","version":"1.1"})"}});
    new_jar = read_file(inst.dir / "new.jar");
    server.route("cdn.modrinth.com", "/data/PFOO/foo-1.1.jar", {.body = new_jar});
    // One enabled and one disabled jar for the dependency tests. They count as known projects only
    // when a test adds rows for them.
    inst.jar("dep.jar", {{"fabric.mod.json", R"({"id":"dep"})"}});
    inst.jar("dep-off.jar.disabled", {{"fabric.mod.json", R"({"id":"off"})"}});
    serve_version(version());
  }

  // The jar to update under `name`, with a row of the update check for it.
  void install_old(const std::string& name = "foo-1.0.jar") {
    auto path = inst.jar(name, {{"fabric.mod.json", R"({"id":"foo","version":"1.0"})"}});
    // The jar has to exist by now, since row_for reads its stamp from disk.
    LocalMod row = row_for(name, "PFOO", "V10");
    row.sha1 = fakes::sha1_hex(read_file(path));
    row.update = Update{"V11", "PFOO", "Foo 1.1"};
    // Put in front so that rows[0] is the mod to update, whatever rows a test added before; later
    // tests edit it by that index.
    rows.insert(rows.begin(), row);
    write_rows();
  }
  // Takes the stamp from the file as it is now, so the command's own scan finds the jar unchanged.
  LocalMod row_for(const std::string& name, const std::string& project, const std::string& version) {
    struct stat own {};
    ::lstat((inst.mods() / name).c_str(), &own);
    LocalMod row;
    row.file = name;
    row.enabled = !name.ends_with(".disabled");
    row.stamp = file_stamp(own);
    row.project_id = project;
    row.version_id = version;
    return row;
  }
  // The row writer appends to the text it is given, so the outer object is opened before the call
  // and closed after it.
  void write_rows() {
    std::string text = "{\"checked_at\":1,\"rows\":";
    write_local_mod_list_json(rows, text);
    write_file(update_cache_path(inst.state->data_dir, "inst"), text + "}");
  }
  // Uses the hash of new_jar, so the constructor must fill that member before it serves this
  // version.
  json version() const {
    return {{"id", "V11"},
            {"project_id", "PFOO"},
            {"game_versions", {"1.19.4", "1.20.1"}},
            {"loaders", {"fabric", "quilt"}},
            {"files",
             {{{"url", "https://cdn.modrinth.com/data/PFOO/foo-1.1.jar"},
               {"filename", "foo-1.1.jar"},
               {"primary", true},
               {"hashes", {{"sha1", fakes::sha1_hex(new_jar)}}}}}}};
  }
  void serve_version(const json& v, const std::string& id = "V11") { api_json("/version/" + id, v.dump()); }
  Status update(const std::string& name = "foo-1.0.jar") { return update_instance_mod(*inst.state, "inst", name); }
  // Counts download attempts; zero means that the refusal came before any download.
  std::size_t cdn_requests() const {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.host == "cdn.modrinth.com";
    return n;
  }

  ContentInstance inst;
  std::string new_jar;
  std::vector<LocalMod> rows;
};

TEST_F(ModUpdate, ReplacesTheJarAndEmptiesTheDownloadFolder) {
  rows = {row_for("dep.jar", "PDEP", "VDEP")};
  install_old();
  platform::HeadlessApp app;
  state::AppContext ctx{app, inst.state};
  auto answer = instance_mod_update_command(ctx, json{{"id", "inst"}, {"name", "foo-1.0.jar"}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_TRUE(answer->is_null());
  EXPECT_EQ(folder_names(inst.mods()), (Names{"dep-off.jar.disabled", "dep.jar", "foo-1.1.jar"}));
  EXPECT_EQ(read_file(inst.mods() / "foo-1.1.jar"), new_jar);
  // The folder of this attempt is gone as well, not just the file in it; only the common parent
  // remains.
  EXPECT_EQ(folder_names(inst.state->data_dir / "downloads" / "mod-updates"), Names{});
  EXPECT_EQ(api_targets(), Names{"/v2/version/V11"});
}

TEST_F(ModUpdate, ADisabledModStaysDisabled) {
  install_old("foo-1.0.jar.disabled");
  EXPECT_EQ(update("foo-1.0.jar.disabled"), ok());
  EXPECT_EQ(folder_names(inst.mods()), (Names{"dep-off.jar.disabled", "dep.jar", "foo-1.1.jar.disabled"}));
}

TEST_F(ModUpdate, RefusalsWithoutAnyRequest) {
  // Without a cache file there is no row at all, which gives another message than the row without
  // an update below.
  EXPECT_EQ(update(), fail("尚未检测到这个模组的更新，请稍后重试。"));
  rows = {row_for("dep.jar", "PDEP", "VDEP")};
  write_rows();
  EXPECT_EQ(update("dep.jar"), fail("这个模组没有可用更新"));
  // Only Modrinth calls are looked at here; the connectivity probes have gone out by this point.
  EXPECT_TRUE(api_targets().empty());

  // From here on a valid update is recorded, so only the state of the process list stands in its
  // way.
  install_old();
  (*inst.state->processes.lock())->emplace("inst", state::RunningGame{"inst", 9});
  EXPECT_EQ(update(), fail("请先保存并退出游戏，再更新模组。"));
  inst.state->processes.mark_broken();
  EXPECT_EQ(update(), fail("无法读取运行状态"));
  EXPECT_TRUE(api_targets().empty());
}

TEST_F(ModUpdate, OfflineIsTheFirstCheck) {
  fakes::Route down;
  down.status = 503;
  server.route("www.baidu.com", "/", down);
  server.route("www.cloudflare.com", "/", down);
  // The name is in no cache, yet the answer is about the connection, which shows that the probe
  // precedes the lookup.
  EXPECT_EQ(update("not-even-listed.jar"), fail("当前离线。只可启动或管理已有实例；连接网络后重试。"));
  EXPECT_TRUE(api_targets().empty());
}

TEST_F(ModUpdate, CompatibilityAndDependencyTable) {
  rows = {row_for("dep.jar", "PDEP", "VDEP"), row_for("dep-off.jar.disabled", "PDIS", "VDIS")};
  install_old();
  auto with = [&](const char* key, json value) {
    json v = version();
    v[key] = std::move(value);
    return v;
  };
  auto dependency = [&](json dep) { return with("dependencies", json::array({std::move(dep)})); };
  struct Case {
    json version;
    Status expected;
  };
  // Each row spoils one stage, and the message tells which stage stopped it. PDIS is installed but
  // disabled, so it cannot satisfy a requirement; PDEP is installed as VDEP, not VOTHER. The zip
  // file also lacks a hash and an address, but its name is checked first.
  const std::vector<Case> cases = {
      {with("project_id", "OTHER"), fail(kIncompatible)},
      {with("game_versions", {"1.20", "1.20.2"}), fail(kIncompatible)},
      {with("loaders", {"forge", "neoforge"}), fail(kIncompatible)},
      {dependency({{"project_id", "PDIS"}, {"dependency_type", "required"}}), fail(kMissingDependency)},
      {dependency({{"project_id", "PDEP"}, {"version_id", "VOTHER"}, {"dependency_type", "required"}}),
       fail(kMissingDependency)},
      {dependency({{"project_id", "PDEP"}, {"dependency_type", "incompatible"}}),
       fail("更新声明了与已启用模组的冲突，已停止。")},
      {with("files", {{{"url", "https://cdn.modrinth.com/data/PFOO/foo-1.1.jar"}, {"filename", "foo-1.1.jar"}}}),
       fail("更新缺少校验值")},
      {with("files", {{{"filename", "foo-1.1.zip"}}}), fail("更新不是 JAR 文件")},
      {with("files", {{{"url", "x"}}}), fail("缺少更新文件名")},
  };
  // Every case is refused, so the old jar and its row stay valid for the next one. The successful
  // update has to come after the loop.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    serve_version(cases[i].version);
    EXPECT_EQ(update(), cases[i].expected) << "case " << i;
  }
  EXPECT_EQ(cdn_requests(), 0u);
  // Jars are zip archives, which begin with "PK": the old file is still there under its old name.
  EXPECT_EQ(read_file(inst.mods() / "foo-1.0.jar").substr(0, 2), "PK");

  // An incompatible mod only present disabled does not block; a dependency
  // naming the exact installed version is present.
  serve_version(with("dependencies", {{{"project_id", "PDIS"}, {"dependency_type", "incompatible"}},
                                      {{"project_id", "PDEP"}, {"version_id", "VDEP"}, {"dependency_type", "required"}},
                                      {{"project_id", "NONE"}, {"dependency_type", "optional"}}}));
  EXPECT_EQ(update(), ok());
}

TEST_F(ModUpdate, DiskChecksComeBeforeTheDownload) {
  install_old();
  // Only the recorded hash is changed while name and stamp still fit, so the refusal must come
  // from hashing the jar itself.
  rows[0].sha1 = std::string(40, '0');
  write_rows();
  EXPECT_EQ(update(), fail("模组文件已变化，请等待下一次检测，避免覆盖你的修改。"));

  // Starts again with a correct hash, so that the next refusal can only come from the occupied
  // target name.
  rows.clear();
  install_old();
  // This jar has no row in the cache; it is found because the command looks at the disk.
  inst.jar("foo-1.1.jar", {{"fabric.mod.json", R"({"id":"foo-copy"})"}});
  EXPECT_EQ(update(), fail("更新目标已存在，请先检查实例中的重复模组。"));
  EXPECT_EQ(cdn_requests(), 0u);
}

TEST_F(ModUpdate, TheVersionIdentifierStaysOnePathSegment) {
  install_old();
  // Left unencoded, this would ask for the path "a/b" with the query "c". With "/" as %2F and "?"
  // as %3F it stays one segment.
  rows[0].update->version_id = "a/b?c";
  write_rows();
  // No version is served under this identifier, so the update fails; what matters is the address
  // that was asked for.
  EXPECT_FALSE(update().has_value());
  EXPECT_EQ(api_targets(), Names{"/v2/version/a%2Fb%3Fc"});
}

}  // namespace
}  // namespace quendari::content
