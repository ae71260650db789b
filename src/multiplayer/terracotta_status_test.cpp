// terracotta_status through the dispatcher, without and with a reviewed release record.
#include "multiplayer/terracotta_status.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "multiplayer/terracotta_release.hpp"
#include "tests/fakes/commands/command_call.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::multiplayer {
namespace {

// The parentheses matter: they give 64 times 'a', while braces would make a string of two
// characters.
const std::string kStatusDigest(64, 'a');

// Filled by position, so the values must follow the field order of TerracottaRelease. It does not
// pass through the parser.
TerracottaRelease status_test_release() {
  return TerracottaRelease{"0.4.2",
                           "v2.5.0-terracotta.2",
                           "linux-x86_64",
                           "terracotta-0.4.2-linux-x86_64-pkg.tar.gz",
                           "https://tool.example/releases/download/v0.4.2/terracotta-0.4.2-linux-x86_64-pkg.tar.gz",
                           4321,
                           kStatusDigest,
                           {{"terracotta-0.4.2-linux-x86_64", 100, kStatusDigest}, {"libtool.so", 7, kStatusDigest}}};
}

class TerracottaStatus : public ::testing::Test {
 protected:
  TerracottaStatus() { f.state->data_dir = dir.path(); }
  // The record belongs to the whole process, so it is reset here; otherwise the next test would
  // see this one's.
  ~TerracottaStatus() override { set_pinned_terracotta_release(std::nullopt); }
  // Comparing the dumped text also checks the order of the keys, and a failed call shows its error
  // in the mismatch.
  std::string status() {
    auto answer = f.call("terracotta_status");
    return answer ? answer->dump() : "error: " + answer.error();
  }
  // Declared before the command fixture and so destroyed after it: the folder outlasts the state
  // that points to it.
  quendari::fakes::TempDir dir;
  quendari::fakes::CommandFixture f;
};

TEST_F(TerracottaStatus, WithoutARecordNothingIsSupported) {
  set_pinned_terracotta_release(std::nullopt);
  // The version here comes from kToolVersion, as there is no record to take it from.
  EXPECT_EQ(status(), R"({"supported":false,"version":"0.4.2","archive_bytes":0,"cached":false})");
}

TEST_F(TerracottaStatus, WithARecordTheExecutableTellsWhetherItIsCached) {
  set_pinned_terracotta_release(status_test_release());
  EXPECT_EQ(status(), R"({"supported":true,"version":"0.4.2","archive_bytes":4321,"cached":false})");
  const auto executable =
      terracotta_release_dir(dir.path(), "0.4.2", "linux-x86_64") / "terracotta-0.4.2-linux-x86_64";
  // Puts a folder where the executable belongs. stat succeeds on it, so only the regular-file test
  // keeps "cached" false.
  std::filesystem::create_directories(executable);
  EXPECT_EQ(status(), R"({"supported":true,"version":"0.4.2","archive_bytes":4321,"cached":false})")
      << "a folder of that name";
  std::filesystem::remove(executable);
  // remove took away just the last folder, so the parents are still there. One byte is enough
  // although the record says 100, since only the file's presence counts.
  quendari::fakes::write_file(executable, "x");
  EXPECT_EQ(status(), R"({"supported":true,"version":"0.4.2","archive_bytes":4321,"cached":true})");
}

TEST(TerracottaRelease, RecordFileTable) {
  // This record has to parse first: each case below changes one thing in it, so a refusal can be
  // put down to that change.
  const auto good = nlohmann::json::parse(R"({"version":"0.4.2","library_version":"v2.5.0-terracotta.2",
    "platform":"linux-x86_64","archive_name":"t.tar.gz","archive_url":"https://tool.example/t.tar.gz",
    "archive_size":4321,"archive_sha256":")" + kStatusDigest + R"(","members":[
    {"name":"terracotta-0.4.2-linux-x86_64","size":100,"sha256":")" + kStatusDigest + R"("},
    {"name":"libtool.so","size":7,"sha256":")" + kStatusDigest + R"("}]})");
  auto parsed = parse_terracotta_release(good.dump());
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->members.size(), 2u);
  EXPECT_EQ(parsed->members[0].name, "terracotta-0.4.2-linux-x86_64");
  EXPECT_EQ(parsed->archive_size, 4321u);

  struct Case {
    const char* name;
    nlohmann::json record;
  };
  auto with = [&](const char* key, nlohmann::json value) {
    auto copy = good;
    copy[key] = std::move(value);
    return copy;
  };
  // Changes the first member only; the second stays valid, so one bad member must be enough to
  // refuse the record.
  auto member_with = [&](const char* key, nlohmann::json value) {
    auto copy = good;
    copy["members"][0][key] = std::move(value);
    return copy;
  };
  auto without = [&](const char* key) {
    auto copy = good;
    copy.erase(key);
    return copy;
  };
  // Each row breaks one rule. The digest of 63 digits is one short, -1 is not read as unsigned,
  // and the braced pair of equal objects becomes a JSON array with a repeated name.
  const std::vector<Case> cases = {
      {"another platform", with("platform", "windows-x86_64")},
      {"upper-case digest", with("archive_sha256", std::string(64, 'A'))},
      {"short digest", with("archive_sha256", std::string(63, 'a'))},
      {"negative size", with("archive_size", -1)},
      {"no members", with("members", nlohmann::json::array())},
      {"a member in a folder", member_with("name", "bin/terracotta")},
      {"a member climbing out", member_with("name", "..")},
      {"a member twice", with("members", {good["members"][0], good["members"][0]})},
      {"a member size as text", member_with("size", "100")},
      {"no url", without("archive_url")},
      {"no library version", without("library_version")},
  };
  // Every record goes through text again, as a real one would. EXPECT lets the remaining rows run
  // after a failure, and the name tells which row it was.
  for (const auto& c : cases) EXPECT_FALSE(parse_terracotta_release(c.record.dump())) << c.name;
  EXPECT_FALSE(parse_terracotta_release("not json"));
}

}  // namespace
}  // namespace quendari::multiplayer
