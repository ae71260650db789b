/*
 * Runs the parallel pack download against a fake server and judges it by three things: the app's
 * progress events, the server's request log and what lies in the game folder. Helpers build
 * manifest entries together with the routes that serve them, so each test only picks a file count
 * and an answer delay. The delays keep requests open long enough for overlap, failure and
 * cancellation to be seen from outside. Several tests also bound the elapsed time, which makes
 * them sensitive to a very slow machine.
 */
#include "import/pack_files_download.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "import/pack_test_support.hpp"
#include "net/http_status.hpp"
#include "platform/headless_app.hpp"

namespace quendari::import {
namespace {

using namespace std::chrono_literals;
using namespace testing;
namespace fs = std::filesystem;

// Member order matters: game_dir is built from net.dir, and made creates the folder that game_dir
// names, so neither may move above what it uses.
class PackFilesDownload : public ::testing::Test {
 protected:
  Status fetch_all(const std::vector<PackFile>& files, const runtime::CancelFlag& cancel = runtime::make_cancel_flag()) {
    return download_pack_files(app, net.state, files, game_dir, "pack-job", cancel);
  }
  // "label current/total" of every progress event.
  std::vector<std::string> progress() {
    std::vector<std::string> lines;
    for (const auto& [name, payload] : app.events()) {
      if (name != "job-progress") continue;
      lines.push_back(payload["label"].get<std::string>() + " " + std::to_string(payload["current"].get<int>()) + "/" +
                      std::to_string(payload["total"].get<int>()));
    }
    return lines;
  }
  std::size_t entries_below(const fs::path& folder) {
    // With the error code, a folder that cannot be opened yields the end iterator and counts as 0.
    // Subfolders are counted as well as files.
    std::error_code ec;
    std::size_t n = 0;
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator(); ++it) ++n;
    return n;
  }
  // Files of `count` bodies, each answered after `delay`.
  std::vector<PackFile> served_files(int count, std::chrono::milliseconds delay) {
    std::vector<PackFile> files;
    for (int i = 0; i < count; ++i) {
      // Body i has 1000 + i bytes, so no two files are the same size and a mixed-up body would not
      // match its entry.
      const std::string body = fakes::generated_body(1000 + i);
      const std::string path = "/pack/f" + std::to_string(i);
      net.server.route("cdn.modrinth.com", path, {.body = body, .delay_before_head = delay});
      files.push_back(pack_entry("mods/f" + std::to_string(i) + ".jar", body, {cdn_url(path)}));
    }
    return files;
  }

  PackNet net;
  platform::HeadlessApp app;
  fs::path game_dir = net.dir / "game";
  bool made = fs::create_directories(game_dir);
};

TEST_F(PackFilesDownload, AnEmptyListSendsNothing) {
  // The empty list returns before a worker is started, so there is neither a request nor a "0/0"
  // event.
  EXPECT_EQ(fetch_all({}), ok());
  EXPECT_TRUE(app.events().empty());
  EXPECT_TRUE(net.server.requests().empty());
}

TEST_F(PackFilesDownload, SixAtATimeInIndexOrderEachCompletionCounted) {
  // Six at a time, 20 files take about four rounds of 150 ms, which leaves clear overlaps in the
  // log.
  auto files = served_files(20, 150ms);
  ASSERT_EQ(fetch_all(files), ok());
  for (const auto& file : files) EXPECT_TRUE(fs::is_regular_file(game_dir / file.path)) << file.path;
  std::vector<std::string> expected;
  // Files may finish in any order, yet the numbers must rise by one, because the calling thread
  // does the counting and reporting.
  for (int i = 1; i <= 20; ++i) expected.push_back("下载并校验整合包文件 " + std::to_string(i) + "/20");
  EXPECT_EQ(progress(), expected);

  // Each request is open from its arrival until its answer: never more than
  // six at once, and more than one (the downloads do overlap).
  auto log = net.server.requests();
  ASSERT_EQ(log.size(), 20u);
  std::size_t most = 0;
  for (const auto& request : log) {
    // The number of open requests can only rise when one arrives, so sampling at arrivals finds
    // the peak. The interval excludes its end: a request answered at that very instant no longer
    // counts.
    const auto at = request.received;
    const auto open = std::count_if(log.begin(), log.end(), [&](const fakes::LoggedRequest& other) {
      return other.received <= at && at < other.answered;
    });
    most = std::max<std::size_t>(most, static_cast<std::size_t>(open));
  }
  EXPECT_LE(most, 6u);
  EXPECT_GT(most, 1u);
  // Files are taken in index order.
  std::sort(log.begin(), log.end(), [](const auto& a, const auto& b) { return a.received < b.received; });
  // "/pack/f" is 7 characters long, so "/pack/f12" leaves "12". The first six may arrive in any
  // order among themselves, as their workers race.
  for (std::size_t i = 0; i < 6; ++i) EXPECT_LT(std::stoi(log[i].path.substr(7)), 6) << log[i].path;
}

TEST_F(PackFilesDownload, AfterTheFirstFailureNothingMoreIsWritten) {
  auto files = served_files(12, 600ms);
  const std::string bad = fakes::generated_body(10);
  net.server.route("cdn.modrinth.com", "/pack/broken", {.status = 404, .body = "no"});
  // At index 1 the broken file belongs to the first six, and its 404 has no delay, so it fails
  // while its neighbours still wait out their 600 ms.
  files.insert(files.begin() + 1, pack_entry("mods/broken.jar", bad, {cdn_url("/pack/broken")}));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(fetch_all(files), fail("mods/broken.jar：" + net::http_status_message("下载整合包文件", 404)));
  // The others were stopped, not waited out one by one.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  const auto written = entries_below(game_dir);
  const auto asked = net.server.requests().size();
  EXPECT_LE(asked, 6u);
  // Twice the answer delay: a download left running would have shown itself by now.
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(entries_below(game_dir), written);
  for (const auto& entry : fs::recursive_directory_iterator(game_dir)) {
    EXPECT_FALSE(entry.is_regular_file()) << entry.path();  // no file and no temporary file landed
  }
  // No request began after the failure's answer.
  EXPECT_EQ(net.server.requests().size(), asked);
}

TEST_F(PackFilesDownload, TheJobsCancelFlagStopsEveryDownload) {
  // The waiting loop wakes every quarter of this, here 5 ms, to look at the job's flag.
  net.state.timeouts.cancel_poll = 20ms;
  auto files = served_files(8, 20s);
  auto cancel = runtime::make_cancel_flag();
  std::thread canceller([&] {
    std::this_thread::sleep_for(300ms);
    cancel->store(true);
  });
  const auto start = std::chrono::steady_clock::now();
  auto outcome = fetch_all(files, cancel);
  // Joined before the first ASSERT, which would leave the test early and destroy a thread that is
  // still joinable, ending the process.
  canceller.join();
  ASSERT_FALSE(outcome);
  // Only the ending is compared, since the file whose failure is recorded first varies from run to
  // run.
  EXPECT_TRUE(outcome.error().ends_with("：已取消整合包下载")) << outcome.error();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_LE(net.server.requests().size(), 6u);
}

}  // namespace
}  // namespace quendari::import
