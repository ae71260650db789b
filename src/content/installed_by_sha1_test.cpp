/*
 * Runs `installed_by_sha1` against a local fake of the Modrinth API and real files in a temporary
 * instance. The tests look at three sides of a call: the request bodies the server recorded, the
 * returned list, and the inventory cache left on disk.
 */
#include "content/installed_by_sha1.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <future>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "content/catalog_inventory.hpp"
#include "content/content_test_support.hpp"
#include "content/file_stamp.hpp"
#include "content/instance_caches.hpp"
#include "content/modrinth_test_support.hpp"
#include "core/system_error.hpp"

namespace quendari::content {
namespace {

using nlohmann::json;
using testing::ContentInstance;
using testing::write_file;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class InstalledBySha1 : public testing::ModrinthTest {
 protected:
  // Points the instance's HTTP traffic at the fake server; this has to be in place before a test
  // makes its call.
  InstalledBySha1() { inst.state->net_overrides = server.overrides(); }
  // The parsed bodies of the hash lookups, in the order the server recorded them; requests to
  // other paths are left out.
  std::vector<json> bodies() const {
    std::vector<json> out;
    for (const auto& r : server.requests())
      if (r.path == "/v2/version_files") out.push_back(json::parse(r.body));
    return out;
  }
  ContentInstance inst;
};

TEST_F(InstalledBySha1, AsksInBatchesOf100AndStoresTheIdentities) {
  json known = json::object();
  // Each file holds its own name as content, so all 230 hashes differ and can be worked out here
  // without reading the files.
  for (int i = 0; i < 230; ++i) {
    const std::string name = fmt::format("p{:03}.zip", i);
    write_file(inst.game_dir() / "resourcepacks" / name, name);
    if (i == 7) known[fakes::sha1_hex(name)] = {{"id", "V7"}, {"project_id", "P7"}};
    // A string where an object is expected must not make the whole call fail.
    if (i == 8) known[fakes::sha1_hex(name)] = "not a version";
  }
  api_json("/version_files", known.dump());
  auto list = installed_by_sha1(*inst.state, "inst", "resources");
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 230u);
  auto sent = bodies();
  ASSERT_EQ(sent.size(), 3u);
  std::vector<std::string> hashes;
  for (const auto& body : sent) {
    EXPECT_EQ(body["algorithm"], "sha1");
    for (const auto& h : body["hashes"]) hashes.push_back(h);
  }
  EXPECT_EQ(sent[0]["hashes"].size(), 100u);
  EXPECT_EQ(sent[1]["hashes"].size(), 100u);
  EXPECT_EQ(sent[2]["hashes"].size(), 30u);
  // The hashes of the three batches, joined, follow the order of the list: none is skipped,
  // repeated or moved.
  for (std::size_t i = 0; i < list->size(); ++i) EXPECT_EQ(hashes[i], (*list)[i].sha1);
  auto seven = std::ranges::find_if(*list, [](const LocalMod& m) { return m.file == "p007.zip"; });
  EXPECT_EQ(seven->project_id, "P7");
  EXPECT_EQ(seven->version_id, "V7");
  EXPECT_EQ(seven->sha1, fakes::sha1_hex("p007.zip"));
  // What was stored must be the finished list, with hashes and identities, not the bare scan.
  auto cached = load_inventory_cache(inst.state->data_dir, "inst-resources");
  EXPECT_EQ(cached, *list);
}

TEST_F(InstalledBySha1, ANonObjectAnswerChangesNothing) {
  write_file(inst.game_dir() / "resourcepacks" / "a.zip", "a");
  struct stat own {};
  ::lstat((inst.game_dir() / "resourcepacks" / "a.zip").c_str(), &own);
  LocalMod known;
  known.file = "a.zip";
  // The stamp must match the file on disk for the scan to take this record over, with its hash and
  // identity.
  known.stamp = file_stamp(own);
  known.sha1 = fakes::sha1_hex("a");
  known.project_id = "PA";
  known.version_id = "VA";
  ASSERT_TRUE(write_catalog_cache(inst.state->data_dir, "inst-resources", {known}));
  // An array instead of an object is no error: the batch is passed over and the cached identity
  // stays.
  api_json("/version_files", "[]");
  auto list = installed_by_sha1(*inst.state, "inst", "resources");
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(*list, std::vector<LocalMod>{known});
}

TEST_F(InstalledBySha1, AFifoNamedLikeAJarFailsAtOnce) {
  fs::create_directories(inst.mods());
  ASSERT_EQ(::mkfifo((inst.mods() / "x.jar").c_str(), 0600), 0);
  // Opening a FIFO for reading without O_NONBLOCK waits for a writer, so the call runs on its own
  // thread and has five seconds to finish.
  auto result = std::async(std::launch::async, [&] { return installed_by_sha1(*inst.state, "inst", "mods"); });
  ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
  auto list = result.get();
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), system_error_text(EINVAL));
  // The failure comes from the hashing step, before any request is made.
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace quendari::content
