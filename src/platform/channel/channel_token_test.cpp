/*
 * Checks the token's form and comparison on values in memory, and the token file against a real
 * temporary folder. The file tests use a fixture that gives each test its own folder and removes
 * it afterwards. They look at the directory entry as well as the content, since a correct token
 * behind a link or with a wider mode would still be a failure.
 */
#include "platform/channel/channel_token.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/uuid.hpp"

namespace quendari::platform {
namespace {

namespace fs = std::filesystem;

class ChannelTokenFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The UUID keeps tests running at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("channel-token-" + new_uuid_v4());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static mode_t mode_of(const fs::path& p) {
    struct stat st {};
    // lstat looks at the entry itself; stat would follow a link and report its target as a regular
    // file.
    EXPECT_EQ(::lstat(p.c_str(), &st), 0);
    return st.st_mode;
  }

  fs::path dir_;
};

TEST(ChannelToken, IsUrlSafeBase64Of32Bytes) {
  auto a = new_channel_token();
  auto b = new_channel_token();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 43u);  // 32 bytes, no padding
  EXPECT_EQ(a->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_NE(*a, *b);
}

TEST(ChannelToken, ComparisonNeedsTheWholeToken) {
  EXPECT_TRUE(tokens_equal("abcdef", "abcdef"));
  EXPECT_FALSE(tokens_equal("abcdef", "abcdeF"));
  EXPECT_FALSE(tokens_equal("abcdef", "abcde"));
  EXPECT_FALSE(tokens_equal("abcdef", ""));
  // Two empty tokens do not match, so an unset token admits nobody.
  EXPECT_FALSE(tokens_equal("", ""));
}

TEST_F(ChannelTokenFile, WrittenWithOwnerOnlyMode) {
  // Even a permissive umask gives exactly 0600.
  mode_t old = ::umask(0);
  // The umask belongs to the whole process, so it is put back before an assertion can leave the
  // test.
  auto written = write_channel_token(dir_, "tok-1");
  ::umask(old);
  ASSERT_TRUE(written) << written.error();
  const auto file = dir_ / "channel-token";
  EXPECT_EQ(read(file), "tok-1");
  EXPECT_TRUE(S_ISREG(mode_of(file)));
  EXPECT_EQ(mode_of(file) & 07777, 0600u);
}

TEST_F(ChannelTokenFile, ReplacesAnOldFileWithWiderMode) {
  const auto file = dir_ / "channel-token";
  { std::ofstream(file) << "old-token-that-was-longer"; }
  fs::permissions(file, fs::perms::all);
  ASSERT_TRUE(write_channel_token(dir_, "tok-2"));
  // Overwriting in place would leave the tail of the longer old token behind.
  EXPECT_EQ(read(file), "tok-2");
  EXPECT_EQ(mode_of(file) & 07777, 0600u);
}

TEST_F(ChannelTokenFile, NeverWritesThroughALink) {
  const auto target = dir_ / "elsewhere";
  { std::ofstream(target) << "keep me"; }
  fs::create_symlink(target, dir_ / "channel-token");
  ASSERT_TRUE(write_channel_token(dir_, "tok-3"));
  EXPECT_EQ(read(target), "keep me");
  EXPECT_TRUE(S_ISREG(mode_of(dir_ / "channel-token")));
  EXPECT_EQ(read(dir_ / "channel-token"), "tok-3");
}

TEST_F(ChannelTokenFile, MissingFolderIsAnError) {
  auto written = write_channel_token(dir_ / "absent", "tok");
  ASSERT_FALSE(written);
  // Error 2 is ENOENT: a missing folder is reported, not created.
  EXPECT_NE(written.error().find("os error 2"), std::string::npos) << written.error();
}

}  // namespace
}  // namespace quendari::platform
