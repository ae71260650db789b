/*
 * Runs complete catalogue installs against a fake Modrinth API and CDN and checks the closing
 * report, the files left on disk, the cache and the requests made. InstallEnv joins the fake
 * server, one instance and a headless app: a test registers projects, versions and installed files
 * first, then start() issues the command and end_of() polls the app's event list until the job
 * reports that it is done. Routes are in place before the command because the job resolves
 * dependencies as soon as it runs. Table rows build a fresh InstallEnv, so files, routes and
 * events do not leak between them.
 */
#include "content/catalog_install.hpp"

#include <sys/stat.h>

#include <cctype>
#include <functional>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "content/content_test_support.hpp"
#include "content/instance_caches.hpp"
#include "content/modrinth_test_support.hpp"
#include "platform/headless_app.hpp"
#include "state/jobs.hpp"

namespace quendari::content {
namespace {

using nlohmann::json;
using testing::ContentInstance;
using testing::folder_names;
using testing::read_file;
using testing::write_file;
using namespace std::chrono_literals;
using Names = std::vector<std::string>;
namespace fs = std::filesystem;

// The closing progress report of a job, cut down to what the tests compare. A null error in the
// payload becomes nullopt, so a successful end differs from a failure with an empty message.
struct JobEnd {
  std::string label;
  std::optional<std::string> error;
  Names steps;
};

// One instance, a Modrinth API and CDN, and a way to run an install to its end.
class InstallEnv {
 public:
  // The default answer for "/version_files" is an empty object, meaning that Modrinth recognises
  // none of the installed files; installed() replaces it later.
  explicit InstallEnv(const json& libraries = testing::fabric_libraries(), const std::string& loader = "Fabric")
      : server(testing::modrinth_server_options()), inst(libraries, loader) {
    inst.state->net_overrides = server.overrides();
    app.manage(inst.state);
    set_online(true);
    api_json("/version_files", "{}");
  }

  void api(const std::string& path, fakes::Route route) { server.route("api.modrinth.com", "/v2" + path, std::move(route)); }
  void api_json(const std::string& path, std::string body) {
    fakes::Route route;
    route.body = std::move(body);
    route.content_type = "application/json";
    api(path, std::move(route));
  }

  // Both hosts get the same status, so the offline case does not depend on which of them the
  // connectivity check asks.
  void set_online(bool online) {
    fakes::Route route;
    route.status = online ? 200 : 503;
    server.route("www.baidu.com", "/", route);
    server.route("www.cloudflare.com", "/", route);
  }

  // A project of `type` whose chosen version is `record`.
  void project(const std::string& id, const json& record, const std::string& type = "mod",
               std::chrono::milliseconds delay = 0ms) {
    api_json("/project/" + id, json{{"id", id}, {"project_type", type}}.dump());
    fakes::Route route;
    route.body = json::array({record}).dump();
    route.content_type = "application/json";
    // The delay holds back the version list but not the project record. Tests use it to keep a job
    // inside its resolution step while they cancel it or start another.
    route.delay_before_head = delay;
    api("/project/" + id + "/version", std::move(route));
  }

  // A version record whose file is served by the CDN (a real archive).
  json version(const std::string& project, const std::string& id, const std::string& filename,
               json dependencies = json::array()) {
    // The archive is named after the version id, so two versions of one project, such as VX1 and
    // VX2, get separate files. Only the CDN route is set up here: the returned record stays
    // unknown to the API until the caller passes it to project() or to a "/version/<id>" route,
    // which leaves room to damage it first.
    const fs::path made = inst.dir / ("cdn-" + id);
    // The name is lowered before the test, so "MAIN.JAR" still gets mod metadata; a name without
    // the .jar ending counts as a pack.
    const bool pack = !ascii_lower_copy(filename).ends_with(".jar");
    fakes::write_zip(made, {{pack ? "pack.mcmeta" : "fabric.mod.json", R"({"id":")" + project + R"("})"}});
    const std::string bytes = read_file(made);
    const std::string path = "/data/" + project + "/" + id + "/" + filename;
    server.route("cdn.modrinth.com", path, {.body = bytes});
    // The SHA-1 is computed from the very bytes the CDN route serves, so an unmodified record
    // passes verification. The game version and the loader match the default instance, which makes
    // the record eligible unless a test overwrites those fields.
    return {{"id", id},
            {"project_id", project},
            {"game_versions", {"1.20.1"}},
            {"loaders", {"fabric"}},
            {"dependencies", std::move(dependencies)},
            {"files",
             {{{"url", "https://cdn.modrinth.com" + path},
               {"filename", filename},
               {"primary", true},
               {"hashes", {{"sha1", fakes::sha1_hex(bytes)}}}}}}};
  }
  static std::string ascii_lower_copy(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  // Without a version the dependency is open and is resolved through the version list of its
  // project. With one it is a pin, and the tests then serve the record under "/version/<id>"
  // instead.
  static json needs(const std::string& project, std::optional<std::string> version = std::nullopt) {
    json d = {{"project_id", project}, {"dependency_type", "required"}};
    if (version) d["version_id"] = *version;
    return d;
  }

  // An installed file that Modrinth knows as `project`/`version`.
  void installed(const std::string& folder, const std::string& name, const std::string& project,
                 const std::string& version) {
    // The content includes the file name, so differently named files get different hashes and can
    // be told apart by the lookup.
    write_file(inst.game_dir() / folder / name, "installed " + name);
    known[fakes::sha1_hex("installed " + name)] = {{"id", version}, {"project_id", project}};
    // The whole map is published again on each call, so files registered earlier stay recognised.
    api_json("/version_files", known.dump());
  }

  // Returns the job id, or the refusal that the command gives before a job exists. The job itself
  // runs on, so a test that gets an id should wait with end_of() before its environment goes away.
  Result<std::string> start(const std::string& project, const std::string& kind = "mods") {
    auto answer = mod_catalog_install_command(ctx, {{"id", "inst"}, {"project", project}, {"kind", kind}});
    if (!answer) return fail(std::move(answer.error()));
    return answer->get<std::string>();
  }

  // Scans the full event list on each pass, so a report that arrived before the call is found as
  // well. It returns nullopt once the limit is over. After the report it waits up to 400 times 5
  // ms, about 2 seconds, for the cancel flag and the operation lock to be released; if that time
  // runs out it still returns, and the caller's own checks on them fail.
  std::optional<JobEnd> end_of(const std::string& job, std::chrono::milliseconds limit = 20s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      for (const auto& [name, payload] : app.events()) {
        if (name != state::kJobProgressEvent || payload["id"] != job || !payload["done"].get<bool>()) continue;
        JobEnd end{payload["label"], std::nullopt, {}};
        if (!payload["error"].is_null()) end.error = payload["error"];
        for (const auto& step : payload["steps"]) end.steps.push_back(step["status"]);
        // The flag and the lock are given up right after the report.
        for (int i = 0; i < 400 && (!(*inst.state->cancel_flags.lock())->empty() || inst.state->operation_lock.is_locked());
             ++i)
          std::this_thread::sleep_for(5ms);
        return end;
      }
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  // Starts a job and waits for its end. On failure it records the expectation and hands back an
  // empty JobEnd, so the caller's comparisons fail normally instead of reading a missing value.
  JobEnd install(const std::string& project, const std::string& kind = "mods") {
    auto job = start(project, kind);
    EXPECT_TRUE(job) << job.error();
    if (!job) return {};
    auto end = end_of(*job);
    EXPECT_TRUE(end.has_value());
    return end.value_or(JobEnd{});
  }

  std::size_t cdn_requests() const {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.host == "cdn.modrinth.com";
    return n;
  }
  // Parent of the per-job download folders. A successful install leaves nothing in it, while a
  // failed or cancelled download step leaves its finished files there.
  fs::path staging() const { return inst.state->data_dir / "downloads" / "modrinth"; }

  // The order of these members matters: ctx is initialised from app and inst.state, so both have
  // to be constructed before it.
  fakes::FakeServer server;
  ContentInstance inst;
  json known = json::object();
  platform::HeadlessApp app;
  state::AppContext ctx{app, inst.state};
};

constexpr const char* kUnfinished = "内容安装未完成";
// The first step resolves the project and its dependencies, the second checks, downloads and
// places the files. A failure while resolving therefore leaves the second step pending, whereas a
// bad file record or a name clash shows up after the first has completed.
const Names kFirstFailed = {"failed", "pending"};
const Names kSecondFailed = {"completed", "failed"};
const Names kBothDone = {"completed", "completed"};

// Each row gives a setup, the install to run and the exact outcome. The folder is compared on
// failures too, which shows that a refused install leaves the content folder as it was.
TEST(CatalogInstall, Cases) {
  struct Case {
    const char* name;
    std::function<void(InstallEnv&)> setup;
    std::string project;
    std::string kind;
    std::string label;
    std::optional<std::string> error;
    Names steps;
    Names folder;  // the content folder afterwards
  };
  // Serves both as the expected error and as the mark by which the loop below picks the rows that
  // must not contact the CDN.
  const std::string sha_bad = "模组缺少有效SHA-1校验，未下载";
  // Replaces the hash in an otherwise valid record, so nothing else can cause the refusal. The
  // rows use 39 and 41 hex digits, and 39 digits plus a "g", which has the right length of 40 but
  // is not hex. The inner lambda captures by value because it runs after this call has returned.
  auto with_sha1 = [](std::string sha1) {
    return [sha1](InstallEnv& e) {
      json v = e.version("PM", "VM", "main.jar");
      v["files"][0]["hashes"]["sha1"] = sha1;
      e.project("PM", v);
    };
  };
  // Builds a line of projects where each needs the next: chain(3) gives C1 to C2 to C3, and C3
  // needs nothing. The requested project counts towards the limit, so chain(40) installs 40 files
  // and chain(41) is refused while resolving.
  auto chain = [](int length) {
    return [length](InstallEnv& e) {
      for (int i = 1; i <= length; ++i) {
        const std::string p = "C" + std::to_string(i);
        json deps = i < length ? json::array({InstallEnv::needs("C" + std::to_string(i + 1))}) : json::array();
        e.project(p, e.version(p, "V" + p, p + ".jar", deps));
      }
    };
  };
  // Sorted as text to match the folder listing, so "C10.jar" comes before "C2.jar".
  auto chain_files = [](int length) {
    Names names;
    for (int i = 1; i <= length; ++i) names.push_back("C" + std::to_string(i) + ".jar");
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<Case> cases = {
      {"installed and enabled",
       [](InstallEnv& e) {
         // The requested project is already there and enabled, so the job ends without an error
         // after its first step. The second step stays pending and the CDN sees no request.
         e.installed("mods", "a.jar", "PA", "VA");
         e.project("PA", e.version("PA", "VA", "a.jar"));
       },
       "PA", "mods",
       "此模组已经安装。", std::nullopt, {"completed", "pending"}, {"a.jar"}},
      {"installed but disabled",
       [](InstallEnv& e) {
         // A disabled copy is neither enabled nor replaced by a second download. The job stops and
         // names the file, which keeps its ".disabled" ending.
         e.installed("mods", "a.jar.disabled", "PA", "VA");
         e.project("PA", e.version("PA", "VA", "a.jar"));
       },
       "PA", "mods",
       kUnfinished, "必要模组「a.jar.disabled」已安装但被停用。请在实例管理中检查并启用后再试。", kFirstFailed,
       {"a.jar.disabled"}},
      {"dependency present",
       [](InstallEnv& e) {
         // PD has no project route: the installed file alone satisfies the dependency, so the
         // label counts one new file.
         e.installed("mods", "dep.jar", "PD", "VD");
         e.project("PM", e.version("PM", "VM", "main.jar", {InstallEnv::needs("PD")}));
       },
       "PM", "mods", "已安装 1 个模组文件（含缺失的必要依赖）。", std::nullopt, kBothDone, {"dep.jar", "main.jar"}},
      {"dependency by version only",
       [](InstallEnv& e) {
         // The dependency names no project, so PD becomes known only from the version record
         // served below. The extra pair of braces makes this an array holding one object; without
         // it the two pairs would form a single object.
         e.project("PM", e.version("PM", "VM", "main.jar", {{{"version_id", "VD"}, {"dependency_type", "required"}}}));
         e.api_json("/version/VD", e.version("PD", "VD", "dep.jar").dump());
       },
       "PM", "mods", "已安装 2 个模组文件（含缺失的必要依赖）。", std::nullopt, kBothDone, {"dep.jar", "main.jar"}},
      {"two pins of one project conflict",
       [](InstallEnv& e) {
         // PM pins PX to VX1, while PY, also needed by PM, pins it to VX2. The clash is found
         // during resolution, before a file is placed, so the folder stays empty.
         e.project("PM", e.version("PM", "VM", "main.jar", {InstallEnv::needs("PX", "VX1"), InstallEnv::needs("PY")}));
         e.project("PY", e.version("PY", "VY", "y.jar", {InstallEnv::needs("PX", "VX2")}));
         e.api_json("/version/VX2", e.version("PX", "VX2", "x2.jar").dump());
         e.api_json("/version/VX1", e.version("PX", "VX1", "x1.jar").dump());
       },
       "PM", "mods", kUnfinished, "模组依赖要求了互相冲突的版本，请分开安装并检查兼容性。", kFirstFailed, {}},
      {"one project twice without a pin",
       [](InstallEnv& e) {
         // PX is reached twice, directly from PM and again through PY. It must be installed once,
         // which gives three files, and the loop below checks that its version list is requested a
         // single time.
         e.project("PM", e.version("PM", "VM", "main.jar", {InstallEnv::needs("PX"), InstallEnv::needs("PY")}));
         e.project("PY", e.version("PY", "VY", "y.jar", {InstallEnv::needs("PX")}));
         e.project("PX", e.version("PX", "VX", "x.jar"));
       },
       "PM", "mods", "已安装 3 个模组文件（含缺失的必要依赖）。", std::nullopt, kBothDone, {"main.jar", "x.jar", "y.jar"}},
      {"40 projects", chain(40), "C1", "mods", "已安装 40 个模组文件（含缺失的必要依赖）。", std::nullopt, kBothDone,
       chain_files(40)},
      {"41 projects", chain(41), "C1", "mods", kUnfinished, "依赖超过40项，请拆分安装。", kFirstFailed, {}},
      {"pin for another game version",
       [](InstallEnv& e) {
         e.project("PM", e.version("PM", "VM", "main.jar", {InstallEnv::needs("PD", "VD")}));
         json d = e.version("PD", "VD", "dep.jar");
         // A pin does not bypass the compatibility check: the instance runs 1.20.1, so the pinned
         // record for 1.19.4 is refused.
         d["game_versions"] = {"1.19.4"};
         e.api_json("/version/VD", d.dump());
       },
       "PM", "mods", kUnfinished, "必要依赖没有适用于当前版本和加载器的文件，未安装。", kFirstFailed, {}},
      {"pin for another loader",
       [](InstallEnv& e) {
         e.project("PM", e.version("PM", "VM", "main.jar", {InstallEnv::needs("PD", "VD")}));
         json d = e.version("PD", "VD", "dep.jar");
         // The same rule for loaders: the pinned file is for forge and the instance uses Fabric.
         d["loaders"] = {"forge"};
         e.api_json("/version/VD", d.dump());
       },
       "PM", "mods", kUnfinished, "必要依赖没有适用于当前版本和加载器的文件，未安装。", kFirstFailed, {}},
      {"incompatible with an enabled mod, any version",
       [](InstallEnv& e) {
         e.installed("mods", "bad.jar", "PB", "VB");
         // With no version_id the incompatibility covers whatever version of PB is installed.
         e.project("PM", e.version("PM", "VM", "main.jar", {{{"project_id", "PB"}, {"dependency_type", "incompatible"}}}));
       },
       "PM", "mods", kUnfinished, "模组声明了与当前搭配不兼容的依赖，未安装。请先检查实例中的冲突模组。", kFirstFailed,
       {"bad.jar"}},
      {"incompatible with that version",
       [](InstallEnv& e) {
         e.installed("mods", "bad.jar", "PB", "VB");
         e.project("PM", e.version("PM", "VM", "main.jar",
                                   {{{"project_id", "PB"}, {"version_id", "VB"}, {"dependency_type", "incompatible"}}}));
       },
       "PM", "mods", kUnfinished, "模组声明了与当前搭配不兼容的依赖，未安装。请先检查实例中的冲突模组。", kFirstFailed,
       {"bad.jar"}},
      {"incompatible with a disabled mod",
       [](InstallEnv& e) {
         // A disabled mod is not loaded by the game, so it does not block the install and stays
         // beside the new file.
         e.installed("mods", "bad.jar.disabled", "PB", "VB");
         e.project("PM", e.version("PM", "VM", "main.jar", {{{"project_id", "PB"}, {"dependency_type", "incompatible"}}}));
       },
       "PM", "mods", "已安装 1 个模组文件（含缺失的必要依赖）。", std::nullopt, kBothDone, {"bad.jar.disabled", "main.jar"}},
      {"pack dependencies ignored",
       [](InstallEnv& e) { e.project("PR", e.version("PR", "VR", "pack.zip", {InstallEnv::needs("PX")}), "resourcepack"); },
       "PR", "resources", "已安装 1 个材质包，可在实例管理中启用。", std::nullopt, kBothDone, {"pack.zip"}},
      {"pack incompatibilities checked",
       [](InstallEnv& e) {
         // Unlike required dependencies, incompatible ones do count for packs, and here the
         // conflict comes from the resourcepacks folder.
         e.installed("resourcepacks", "old.zip", "PB", "VB");
         e.project("PR", e.version("PR", "VR", "pack.zip", {{{"project_id", "PB"}, {"dependency_type", "incompatible"}}}),
                   "resourcepack");
       },
       "PR", "resources", kUnfinished, "模组声明了与当前搭配不兼容的依赖，未安装。请先检查实例中的冲突模组。", kFirstFailed,
       {"old.zip"}},
      {"wrong project type", [](InstallEnv& e) { e.project("PM", e.version("PM", "VM", "main.jar"), "shader"); }, "PM",
       "mods", kUnfinished, "这个项目与所选下载类型不符，未安装。", kFirstFailed, {}},
      {"capital extension", [](InstallEnv& e) { e.project("PM", e.version("PM", "VM", "MAIN.JAR")); }, "PM", "mods",
       "已安装 1 个模组文件（含缺失的必要依赖）。", std::nullopt, kBothDone, {"MAIN.JAR"}},
      {"names differing in case",
       [](InstallEnv& e) {
         // The two names differ only in case. On a file system that ignores case one would replace
         // the other, so the install treats them as the same name.
         e.project("PM", e.version("PM", "VM", "Dup.jar", {InstallEnv::needs("PD")}));
         e.project("PD", e.version("PD", "VD", "dup.jar"));
       },
       "PM", "mods", kUnfinished, "依赖使用了重复文件名，未安装。", kSecondFailed, {}},
      {"existing target",
       [](InstallEnv& e) {
         // This file is not registered as known to Modrinth, so the install meets it purely as an
         // occupied file name. The dependency is downloaded first and stays in staging; it is not
         // moved into the mods folder on its own.
         write_file(e.inst.mods() / "main.jar", "mine");
         e.project("PM", e.version("PM", "VM", "main.jar", {InstallEnv::needs("PD")}));
         e.project("PD", e.version("PD", "VD", "dep.jar"));
       },
       "PM", "mods", kUnfinished, "「main.jar」已存在。请先在实例管理中检查，不会覆盖已有文件。", kSecondFailed, {"main.jar"}},
      {"SHA-1 of 39", with_sha1(std::string(39, 'a')), "PM", "mods", kUnfinished, sha_bad, kSecondFailed, {}},
      {"SHA-1 of 41", with_sha1(std::string(41, 'a')), "PM", "mods", kUnfinished, sha_bad, kSecondFailed, {}},
      {"SHA-1 not hex", with_sha1(std::string(39, 'a') + "g"), "PM", "mods", kUnfinished, sha_bad, kSecondFailed, {}},
      {"no url",
       [](InstallEnv& e) {
         json v = e.version("PM", "VM", "main.jar");
         // The CDN route still exists, so the failure comes from the missing field and not from a
         // failed download.
         v["files"][0].erase("url");
         e.project("PM", v);
       },
       "PM", "mods", kUnfinished, "模组缺少下载地址", kSecondFailed, {}},
      {"no filename",
       [](InstallEnv& e) {
         json v = e.version("PM", "VM", "main.jar");
         v["files"][0].erase("filename");
         e.project("PM", v);
       },
       "PM", "mods", kUnfinished, "模组缺少文件名", kSecondFailed, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallEnv env;
    c.setup(env);
    const JobEnd end = env.install(c.project, c.kind);
    EXPECT_EQ(end.label, c.label);
    EXPECT_EQ(end.error, c.error);
    EXPECT_EQ(end.steps, c.steps);
    EXPECT_EQ(folder_names(env.inst.game_dir() / (c.kind == "mods" ? "mods" : "resourcepacks")), c.folder);
    // Holds for successes and failures alike: a leftover flag or a held lock would outlive the job
    // and affect later operations.
    EXPECT_TRUE((*env.inst.state->cancel_flags.lock())->empty());
    EXPECT_FALSE(env.inst.state->operation_lock.is_locked());
    // A malformed hash is rejected before the download, and an installed mod needs none.
    if (c.error == sha_bad || c.label == "此模组已经安装。") {
      EXPECT_EQ(env.cdn_requests(), 0u);
    }
    if (std::string(c.name) == "existing target") {
      EXPECT_EQ(read_file(env.inst.mods() / "main.jar"), "mine");
      // One job folder remains, and it holds the dependency that was fetched before the occupied
      // name stopped the install.
      ASSERT_EQ(folder_names(env.staging()).size(), 1u);
      EXPECT_EQ(folder_names(env.staging() / folder_names(env.staging())[0]), Names{"dep.jar"});
    }
    if (std::string(c.name) == "one project twice without a pin") {
      EXPECT_EQ(env.server.count("/v2/project/PX/version"), 1u);
    }
  }
}

// Follows one successful install through its lasting effects: the identity in the inventory cache,
// an empty staging area and the order of the downloads.
TEST(CatalogInstall, SuccessRecordsIdentityAndRemovesStaging) {
  InstallEnv env;
  json main = env.version("PM", "VM", "main.jar", {InstallEnv::needs("PD")});
  json dep = env.version("PD", "VD", "dep.jar");
  env.project("PM", main);
  env.project("PD", dep);
  const JobEnd end = env.install("PM");
  EXPECT_EQ(end.label, "已安装 2 个模组文件（含缺失的必要依赖）。");
  // The mod cache is stored under the bare instance id. It must hold a record for both files, so
  // that a later inventory can name project and version for them.
  auto cache = load_inventory_cache(env.inst.state->data_dir, "inst");
  ASSERT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache[0].file, "dep.jar");
  EXPECT_EQ(cache[0].project_id, "PD");
  EXPECT_EQ(cache[0].version_id, "VD");
  EXPECT_EQ(cache[0].sha1, dep["files"][0]["hashes"]["sha1"]);
  EXPECT_EQ(cache[1].project_id, "PM");
  EXPECT_EQ(folder_names(env.staging()), Names{});
  // Dependencies come down first, the requested project last.
  std::vector<std::string> cdn;
  for (const auto& r : env.server.requests())
    if (r.host == "cdn.modrinth.com") cdn.push_back(r.path);
  EXPECT_EQ(cdn, (std::vector<std::string>{"/data/PD/VD/dep.jar", "/data/PM/VM/main.jar"}));
}

// These refusals come straight from the command. No job and no cancel flag may be registered,
// because no worker would ever finish or remove them.
TEST(CatalogInstall, CommandRefusalsRegisterNothing) {
  struct Case {
    const char* name;
    std::function<void(InstallEnv&)> setup;
    std::string project;
    std::string kind;
    std::string message;
  };
  // A row with {} as its setup holds an empty std::function, and calling one throws, hence the
  // check before the call in the loop.
  const std::vector<Case> cases = {
      {"101 bytes", {}, std::string(101, 'a'), "mods", "模组项目ID无效。"},
      {"a dot", {}, "a.b", "mods", "模组项目ID无效。"},
      {"a space", {}, "a b", "mods", "模组项目ID无效。"},
      {"running",
       [](InstallEnv& e) { (*e.inst.state->processes.lock())->emplace("inst", state::RunningGame{"inst", 42}); }, "PM",
       "mods", "请先在游戏中保存并退出，再安装模组。"},
      {"offline", [](InstallEnv& e) { e.set_online(false); }, "PM", "mods",
       "当前离线。只可启动或管理已有实例；连接网络后重试。"},
      {"unknown kind", {}, "PM", "mod", "请选择模组、光影包或材质包。"},
      {"shaders without a shader loader", {}, "PM", "shaders", "未检测到已启用的 Iris 或 OptiFine，请先安装光影加载组件。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallEnv env;
    if (c.setup) c.setup(env);
    auto answer = env.start(c.project, c.kind);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.message);
    EXPECT_TRUE((*env.inst.state->jobs.lock())->empty());
    EXPECT_TRUE((*env.inst.state->cancel_flags.lock())->empty());
  }
  // This instance has no loader libraries, so a valid project id is still refused for mods.
  InstallEnv vanilla(json::array(), "Vanilla");
  EXPECT_EQ(vanilla.start("PM").error(), "这个实例不支持模组。");
  // 100 bytes pass the check and start a job.
  InstallEnv env;
  // No route exists for this project, so the outcome of the job is left open; what counts is that
  // 100 characters are accepted where 101 are not. Waiting for the end keeps the environment alive
  // while the job runs.
  auto job = env.start(std::string(100, 'a'));
  ASSERT_TRUE(job) << job.error();
  EXPECT_TRUE(env.end_of(*job).has_value());
  EXPECT_FALSE(check_project_id(""));
  // A letter outside ASCII passes, while an empty id, a dot or a space does not.
  EXPECT_TRUE(check_project_id("é"));
}

// The version list of PM takes 800 ms and the cancel comes after about 300 ms, so it lands while
// that request is pending. The job has to notice the flag before going on to PD, whose version
// list is therefore never requested.
TEST(CatalogInstall, CancelDuringResolution) {
  InstallEnv env;
  env.project("PM", env.version("PM", "VM", "main.jar", {InstallEnv::needs("PD")}), "mod", 800ms);
  env.project("PD", env.version("PD", "VD", "dep.jar"));
  auto job = env.start("PM");
  ASSERT_TRUE(job);
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(state::cancel_job(*env.inst.state, *job));
  auto end = env.end_of(*job);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->error, "已取消，已安装的模组会保留。");
  EXPECT_EQ(env.server.count("/v2/project/PD/version"), 0u);
  EXPECT_TRUE((*env.inst.state->cancel_flags.lock())->empty());
}

// Covers the gap between the last finished download and the first file placed. A cancel there must
// leave the mods folder empty and keep what was downloaded.
TEST(CatalogInstall, CancelAfterTheLastDownloadKeepsStaging) {
  InstallEnv env;
  env.project("PM", env.version("PM", "VM", "main.jar"));
  // Taking the first entry works because a single job is running. The flag is copied out, so the
  // lock on the map is released before the hook stores to it.
  auto flag_of = [&env] {
    auto flags = env.inst.state->cancel_flags.lock();
    return (*flags)->begin()->second;
  };
  set_after_downloads_hook([&] { flag_of()->store(true); });
  const JobEnd end = env.install("PM");
  // The hook is set outside the environment and refers to locals of this test, so it has to be
  // cleared before they go out of scope. install() has already waited for the job to end.
  set_after_downloads_hook({});
  EXPECT_EQ(end.error, "已取消。下载缓存保留在应用目录。");
  EXPECT_EQ(end.steps, kSecondFailed);
  EXPECT_EQ(folder_names(env.inst.mods()), Names{});
  ASSERT_EQ(folder_names(env.staging()).size(), 1u);
  EXPECT_EQ(folder_names(env.staging() / folder_names(env.staging())[0]), Names{"main.jar"});
  EXPECT_TRUE((*env.inst.state->cancel_flags.lock())->empty());
}

// The first job is slowed by 400 ms, so the second would overtake it if the two ran side by side.
// Both commands still return an id at once: the second job is queued, not refused.
TEST(CatalogInstall, ASecondInstallRunsNoStepBeforeTheFirstEnds) {
  InstallEnv env;
  env.project("PM", env.version("PM", "VM", "main.jar"), "mod", 400ms);
  env.project("PO", env.version("PO", "VO", "other.jar"));
  auto first = env.start("PM");
  auto second = env.start("PO");
  ASSERT_TRUE(first && second);
  // Waiting for the second job is enough, since the first must have ended before it.
  ASSERT_TRUE(env.end_of(*second));
  auto events = env.app.events();
  // Event positions, with -1 for not seen. For the second job the earliest event of any sort is
  // taken, so even a progress report sent too soon is caught.
  std::ptrdiff_t first_done = -1, second_start = -1;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const auto& payload = events[i].second;
    if (payload["id"] == *first && payload["done"].get<bool>()) first_done = static_cast<std::ptrdiff_t>(i);
    if (payload["id"] == *second && second_start < 0) second_start = static_cast<std::ptrdiff_t>(i);
  }
  // Without this check a first job that never reported its end would leave -1 and let the next
  // comparison pass.
  ASSERT_GE(first_done, 0);
  EXPECT_GT(second_start, first_done);
  EXPECT_EQ(folder_names(env.inst.mods()), (Names{"main.jar", "other.jar"}));
}

}  // namespace
}  // namespace quendari::content
