/*
 * Runs the opener calls against a real shell script in a temporary folder and checks what reached
 * the child process. The fixture writes the script and registers it as the opener; a test starts
 * it, waits for its record and compares lines. The record holds the argument count, the arguments,
 * the targets of the three standard streams and the process group, in that order.
 */
#include "platform/desktop_open.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "core/build_config.hpp"
#include "core/system_error.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A stand-in opener that writes down its arguments, its standard streams and
// its process group, then ends.
class DesktopOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratch.path();
    record = dir / "record";
    script = dir / "opener";
    // The record is built under a temporary name and then renamed, so its final name appears only
    // once the content is complete. Cutting the stat line at spaces works because the process name
    // in it, opener, has none.
    std::ofstream(script) << "#!/bin/sh\n"
                          << "in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1); err=$(readlink /proc/$$/fd/2)\n"
                          << "pgrp=$(cut -d' ' -f5 /proc/$$/stat)\n"
                          << "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done;"
                          << " printf '%s\\n' \"$in\" \"$out\" \"$err\" \"$pgrp\"; } > '" << record.string() << ".tmp'\n"
                          << "mv '" << record.string() << ".tmp' '" << record.string() << "'\n";
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    set_desktop_opener(script.string());
  }
  void TearDown() override {
    set_desktop_opener("xdg-open");
  }

  // The recorded lines, once the opener has finished writing them.
  std::vector<std::string> wait_for_record() {
    // If the script never runs, the loop gives up after 10 s and the missing file reads as no
    // lines, which the tests' size checks turn into a failure.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    std::vector<std::string> lines;
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  fakes::TempDir scratch;
  fs::path dir, record, script;
};

TEST_F(DesktopOpenTest, RevealPassesThePathAsItsOnlyArgument) {
  // A shell would split this at the spaces and run the parts after ; and inside $(). A count of 1
  // with an identical second line shows the path arrived whole.
  const std::string path = "/home/玩家/My Worlds/a b; echo $(id) 'q' \"d\"";
  ASSERT_TRUE(reveal_in_explorer(path).has_value());
  const auto lines = wait_for_record();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "1");
  EXPECT_EQ(lines[1], path);
}

TEST_F(DesktopOpenTest, ProductWebsiteIsHandedToTheOpener) {
  ASSERT_TRUE(open_product_website().has_value());
  const auto lines = wait_for_record();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "1");
  EXPECT_EQ(lines[1], build::product_site);
}

TEST_F(DesktopOpenTest, ChildIsDetachedSilencedAndReaped) {
  const auto pid = spawn_detached({script.string(), "x"});
  ASSERT_TRUE(pid.has_value()) << pid.error();
  const auto lines = wait_for_record();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[2], "/dev/null");
  EXPECT_EQ(lines[3], "/dev/null");
  EXPECT_EQ(lines[4], "/dev/null");
  EXPECT_EQ(lines[5], std::to_string(*pid));  // leads its own process group
  // Once it has ended nothing of it remains, not even a zombie entry.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (::kill(*pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  // Signal 0 only asks whether the pid exists, and a zombie still does, so ESRCH means the child
  // was reaped.
  EXPECT_EQ(::kill(*pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(DesktopOpenTest, MissingOpener) {
  // An absolute path and a bare name looked up in PATH must both end in ENOENT.
  for (const char* program : {"/nonexistent/quendari-opener", "quendari-no-such-opener"}) {
    SCOPED_TRACE(program);
    set_desktop_opener(program);
    EXPECT_EQ(reveal_in_explorer("/tmp").error(), system_error_text(ENOENT));
    const auto site = open_product_website();
    ASSERT_FALSE(site.has_value());
    EXPECT_EQ(site.error(), "无法打开浏览器，请访问 " + url_host(build::product_site));
    EXPECT_EQ(site.error().find("://"), std::string::npos);
  }
}

TEST(UrlHost, Table) {
  struct Case {
    std::string url, host;
  };
  // The brackets of an IPv6 host stay, since its own colons must not be taken for the port
  // separator: [::1]:8080 gives [::1].
  for (const auto& c : {Case{"https://tolvaren.app", "tolvaren.app"}, Case{"https://tolvaren.app/", "tolvaren.app"},
                        Case{"https://www.example.org:8443/path?q=1#f", "www.example.org"},
                        Case{"https://user:pw@example.org/x", "example.org"}, Case{"https://example.org?x", "example.org"},
                        Case{"http://[::1]:8080/", "[::1]"}}) {
    EXPECT_EQ(url_host(c.url), c.host) << c.url;
  }
}

}  // namespace
}  // namespace quendari::platform
