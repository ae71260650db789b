/*
 * Checks the version list from single manifest entries up to the whole commands. The first tests
 * call the classifier and the catalogue builder directly with json values. The fixture then runs
 * the online command against a fake server and a temporary data folder, comparing both the answer
 * and the bytes of the stored file. The last tests need no server: they place a file, a pipe or
 * nothing at the catalogue path, or leave out the state, and look at what the cached reader
 * answers.
 */
#include "install/versions_command.hpp"

#include <sys/stat.h>

#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "install/version_catalog.hpp"
#include "platform/headless_app.hpp"
#include "state/app_state.hpp"
#include "state/atomic_write_faults.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/stretch_clock.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::install {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using nlohmann::ordered_json;

// Binary mode, so the stored catalogue is compared byte for byte.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates the missing parent folders first, since a fresh temporary folder has no catalog folder.
// The temporary stream is closed at the end of the statement, so the text can be read back right
// after.
void write_file(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Each row holds one manifest member and its expected group. The april ids win over the type, as
// 2.0 shows although it is marked as a release, and the type in turn wins over a "pre" in the id.
// Members without a usable text id give no entry at all.
TEST(ClassifyVersion, OneTable) {
  struct Case {
    json member;
    std::optional<std::string> group;  // nothing: skipped
  } cases[] = {
      {{{"id", "24w14potato"}, {"type", "snapshot"}}, "april"},
      {{{"id", "1.RV-Pre1"}, {"type", "snapshot"}}, "april"},  // not preview despite "pre"
      {{{"id", "2.0"}, {"type", "release"}}, "april"},
      {{{"id", "3D Shareware v1.34"}, {"type", "snapshot"}}, "april"},
      {{{"id", "22w13oneBlockAtATime"}, {"type", "snapshot"}}, "april"},
      {{{"id", "22W13ONEBLOCKATATIME"}, {"type", "snapshot"}}, "snapshot"},  // exact case only
      {{{"id", "b1.8-pre1"}, {"type", "old_beta"}}, "legacy"},
      {{{"id", "rd-132211"}, {"type", "old_alpha"}}, "legacy"},
      {{{"id", "1.16.5-pre-release"}, {"type", "release"}}, "release"},  // release with "pre" in the id
      {{{"id", "1.21.1"}, {"type", "release"}}, "release"},
      {{{"id", "1.21-pre1"}, {"type", "snapshot"}}, "preview"},
      {{{"id", "1.20.5-rc1"}, {"type", "snapshot"}}, "preview"},
      {{{"id", "1.20.5-RC1"}, {"type", "snapshot"}}, "preview"},
      {{{"id", "1.19_deep_dark_experimental_snapshot-1"}, {"type", "snapshot"}}, "preview"},
      {{{"id", "24w33a"}, {"type", "snapshot"}}, "snapshot"},
      {{{"id", "1.0"}}, "snapshot"},  // no type at all
      {{{"id", "1.0"}, {"type", 7}}, "snapshot"},
      {{{"id", "a/b"}, {"type", "release"}}, std::nullopt},
      {{{"id", ""}, {"type", "release"}}, std::nullopt},
      {{{"id", 12}, {"type", "release"}}, std::nullopt},
      {{{"type", "release"}}, std::nullopt},
      {json("1.21.1"), std::nullopt},
  };
  for (const auto& c : cases) {
    auto entry = classify_version(c.member);
    // Presence is asserted first, so that the group is only compared when both sides have one.
    ASSERT_EQ(entry.has_value(), c.group.has_value()) << c.member.dump();
    if (entry) {
      EXPECT_EQ((*entry)["group"], *c.group) << c.member.dump();
    }
  }
}

TEST(ClassifyVersion, EntryCopiesTypeAndReleaseTime) {
  // The url is left out of the entry, and releaseTime is renamed to release_time.
  auto entry = classify_version({{"id", "1.21.1"}, {"type", "release"}, {"releaseTime", "2024-08-08T12:24:45+00:00"},
                                 {"url", "https://x"}});
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->dump(),
            R"({"group":"release","id":"1.21.1","release_time":"2024-08-08T12:24:45+00:00","type":"release"})");
  // A missing type or release time appears as null instead of being dropped, so an entry has the
  // same four keys either way.
  auto bare = classify_version({{"id", "x1"}});
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->dump(), R"({"group":"snapshot","id":"x1","release_time":null,"type":null})");
}

TEST(BuildVersionCatalog, OnlyTheFirst3000MembersAreExamined) {
  json versions = json::array();
  // The list holds 3001 members. The first 3000 are this bad one and v1 to v2999, so 2999 entries
  // remain and v3000 is not reached.
  versions.push_back({{"id", "bad/id"}, {"type", "release"}});  // skipped, still counted
  for (int i = 1; i <= 3000; ++i) versions.push_back({{"id", fmt::format("v{}", i)}, {"type", "release"}});
  auto catalog = build_version_catalog({{"versions", versions}}, 5);
  ASSERT_TRUE(catalog);
  const auto& entries = (*catalog)["versions"];
  ASSERT_EQ(entries.size(), 2999u);
  EXPECT_EQ(entries.front()["id"], "v1");
  EXPECT_EQ(entries.back()["id"], "v2999");
}

TEST(BuildVersionCatalog, ManifestWithoutAListOfVersions) {
  // The three manifests are an array, one whose versions member is an object instead of a list,
  // and one without that member.
  for (const json& manifest : {json::array(), json{{"versions", {{"id", "x"}}}}, json{{"latest", json::object()}}})
    EXPECT_EQ(build_version_catalog(manifest, 1).error(), "版本目录无效") << manifest.dump();
}

// Members are initialised before the constructor body runs, so the folder, server, clock and state
// already exist when they are wired together.
class VersionsCommandTest : public ::testing::Test {
 protected:
  VersionsCommandTest() {
    state->data_dir = dir.path();
    state->net_overrides = server.overrides();
    state->clock = clock;
    state->timeouts.metadata_fetch = 2s;
  }

  // A test can call this again to change the answer between two commands.
  void serve_manifest(const std::string& body) {
    server.route("bmclapi2.bangbang93.com", "/mc/game/version_manifest_v2.json", {.body = body});
  }

  state::AppContext ctx() { return state::AppContext{app, state}; }

  fakes::TempDir dir;
  fakes::FakeServer server;
  std::shared_ptr<fakes::StretchClock> clock = std::make_shared<fakes::StretchClock>();
  platform::HeadlessApp app;
  std::shared_ptr<state::AppState> state = std::make_shared<state::AppState>();
};

TEST_F(VersionsCommandTest, WritesTheCatalogueCompactlyAndAnswersIt) {
  // The url, time and sha1 members must not reach the catalogue, and the entry with a path in its
  // id must be skipped.
  serve_manifest(R"({"latest":{"release":"1.21.1","snapshot":"24w33a"},"versions":[
    {"id":"24w33a","type":"snapshot","url":"u","time":"t","releaseTime":"2024-08-15T12:00:00+00:00"},
    {"id":"1.21.1","type":"release","releaseTime":"2024-08-08T12:24:45+00:00","sha1":"s"},
    {"id":"../escape","type":"release"}]})");
  // The commands take the context by non-const reference, so it needs a name of its own.
  auto c = ctx();
  auto answer = versions_command(c, json::object());
  ASSERT_TRUE(answer) << answer.error();
  const auto fetched = unix_secs_from(clock->now());
  // Doubled braces are how fmt writes a literal brace; the only value filled in is the fetch time.
  const std::string expected = fmt::format(
      R"({{"fetched":{},"latest":"1.21.1","latest_snapshot":"24w33a","schema":2,"versions":[)"
      R"({{"group":"snapshot","id":"24w33a","release_time":"2024-08-15T12:00:00+00:00","type":"snapshot"}},)"
      R"({{"group":"release","id":"1.21.1","release_time":"2024-08-08T12:24:45+00:00","type":"release"}}]}})",
      fetched);
  EXPECT_EQ(read_file(dir / "catalog/versions.json"), expected);
  EXPECT_EQ(answer->dump(), expected);
  // The next start answers the same catalogue at once.
  EXPECT_EQ(versions_cached_command(c, json::object())->dump(), expected);
}

TEST_F(VersionsCommandTest, MissingLatestAndEmptyList) {
  // An empty list is still a list, so the command succeeds, and both latest fields become null.
  serve_manifest(R"({"versions":[]})");
  auto c = ctx();
  auto answer = versions_command(c, json::object());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(read_file(dir / "catalog/versions.json"),
            fmt::format(R"({{"fetched":{},"latest":null,"latest_snapshot":null,"schema":2,"versions":[]}})",
                        unix_secs_from(clock->now())));
}

TEST_F(VersionsCommandTest, FailuresLeaveTheOldCatalogue) {
  // This text is not a catalogue, so any write that got through would show in the last check.
  write_file(dir / "catalog/versions.json", "old");
  auto c = ctx();
  // Here versions is an object, so building the catalogue fails before anything is written.
  serve_manifest(R"({"versions":{}})");
  EXPECT_EQ(versions_command(c, json::object()).error(), "版本目录无效");

  serve_manifest(R"({"versions":[]})");
  // Makes the rename step of the atomic write report a full disk, which is error 28 on Linux.
  state::inject_atomic_write_fault(state::AtomicWriteStep::rename, ENOSPC);
  auto written = versions_command(c, json::object());
  // Cleared before the assertion, which can leave the test early and would otherwise let the fault
  // reach later tests.
  state::inject_atomic_write_fault(state::AtomicWriteStep::none, 0);
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find("os error 28"), std::string::npos) << written.error();

  // The last failure is in the download itself, and its message names both the HTTP status and the
  // source.
  server.route("bmclapi2.bangbang93.com", "/mc/game/version_manifest_v2.json", {.status = 503});
  auto fetched = versions_command(c, json::object());
  ASSERT_FALSE(fetched);
  EXPECT_TRUE(fetched.error().starts_with("获取下载信息：服务器暂时不可用（HTTP 503）；来源：https://bmclapi2.bangbang93.com/"));
  EXPECT_EQ(read_file(dir / "catalog/versions.json"), "old");
}

TEST(VersionsCached, FallbackOrTheFileAsItIs) {
  const std::string builtin =
      R"({"latest":"1.21.1","seed":true,"versions":[{"id":"1.21.1"},{"id":"1.20.1"},{"id":"1.18.2"},)"
      R"({"id":"1.16.5"},{"id":"1.12.2"},{"id":"1.8.9"}]})";
  const std::uint64_t limit = CACHED_CATALOG_MAX_BYTES;
  // Two quotes and 2097150 letters make exactly 2097152 bytes.
  const std::string big_exact = "\"" + std::string(limit - 2, 'v') + "\"";  // valid JSON of exactly the limit
  // The deep case is only 200,000 bytes, well under the size limit, so it is the nesting check
  // that refuses it. The list and order-kept cases show that valid JSON comes back whatever its
  // shape, with its members in file order.
  struct Case {
    std::string name;
    std::optional<std::string> content;  // nothing: no file
    std::string answer;                  // "" = the content itself
  } cases[] = {
      {"missing", std::nullopt, builtin},
      {"oversized", big_exact + " ", builtin},  // valid JSON, one byte too many
      {"broken", "{\"latest\":", builtin},
      {"deep", std::string(100000, '[') + std::string(100000, ']'), builtin},
      {"list", "[1,2]", ""},
      {"order-kept", R"({"z":1,"a":{"y":2,"b":3}})", ""},
      {"exact-limit", big_exact, ""},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so that no file from an earlier one is found.
    fakes::TempDir dir;
    if (c.content) write_file(dir / "catalog/versions.json", *c.content);
    const auto answer = read_cached_catalog(dir.path()).dump();
    // An empty expected answer is only used in rows that have content, which keeps the dereference
    // valid.
    EXPECT_EQ(answer, c.answer.empty() ? *c.content : c.answer) << c.name;
  }
}

TEST(VersionsCached, ANamedPipeIsNotWaitedOn) {
  fakes::TempDir dir;
  fs::create_directories(dir / "catalog");
  // The pipe has no writer, so a plain blocking open would hang the test here.
  ASSERT_EQ(::mkfifo((dir / "catalog/versions.json").c_str(), 0600), 0);
  // The seed flag shows that the built-in list was answered.
  EXPECT_EQ(read_cached_catalog(dir.path())["seed"], true);
}

TEST(VersionsCached, WithoutStateTheBuiltInList) {
  platform::HeadlessApp app;
  // Without a state there is no data folder to read from, and the command still has to answer.
  state::AppContext ctx{app, nullptr};
  auto answer = versions_cached_command(ctx, json::object());
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["latest"], "1.21.1");
}

}  // namespace
}  // namespace quendari::install
