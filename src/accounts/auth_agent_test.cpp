#include "accounts/auth_agent.hpp"

#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

#include "core/digest_hex.hpp"
#include "accounts/skin_test_support.hpp"

namespace quendari::accounts {
namespace {

using testing::kAgentJar;
using testing::kAgentJarPath;
using testing::read_text;
using testing::SkinFixture;
using testing::write_text;

const std::string kHost = std::string(net::AUTH_AGENT_HOST);

struct PinScope {
  explicit PinScope(std::optional<std::string> pin) { override_auth_agent_pin(std::move(pin)); }
  ~PinScope() { override_auth_agent_pin(std::nullopt); }
};

std::int64_t mtime_ns(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec;
}

TEST(AuthAgent, Provisioning) {
  const std::string good_sha = sha256_hex(kAgentJar);
  struct Case {
    const char* what;
    std::function<void(SkinFixture&)> setup;
    bool allow_download = true;
    std::optional<std::string> pin{};
    const char* error = nullptr;  // nullptr: answers the jar path
    std::size_t index_requests = 0;
    std::size_t jar_requests = 0;
    bool files_written = false;  // the call leaves the good jar and its digest
  } cases[] = {
      {"fresh download", [](SkinFixture& f) { f.serve_agent(); }, true, {}, nullptr, 1, 1, true},
      {"matching cache, offline", [](SkinFixture& f) { f.cache_agent(); }, false, {}, nullptr, 0, 0, true},
      {"digest file ending in a line break",
       [&](SkinFixture& f) {
         f.cache_agent();
         write_text(f.data("agents/authlib-injector.sha256"), good_sha + "\n");
       },
       false, {}, nullptr, 0, 0, false},
      {"digest file deleted",
       [](SkinFixture& f) {
         f.cache_agent();
         std::filesystem::remove(f.data("agents/authlib-injector.sha256"));
         f.serve_agent();
       },
       true, {}, nullptr, 1, 1, true},
      {"jar altered, offline",
       [](SkinFixture& f) {
         f.cache_agent();
         write_text(f.data("agents/authlib-injector.jar"), "tampered");
       },
       false, {}, "本机皮肤 Agent 尚未准备好，请联网导入一次皮肤后再离线启动", 0, 0, false},
      {"upper-case index digest",
       [&](SkinFixture& f) {
         std::string upper = good_sha;
         for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         f.serve_agent(kAgentJar, "", upper);
       },
       true, {}, "皮肤 Agent SHA-256 校验失败", 1, 1, false},
      {"jar differs from the index digest",
       [](SkinFixture& f) { f.serve_agent(kAgentJar, "", sha256_hex("another jar")); },
       true, {}, "皮肤 Agent SHA-256 校验失败", 1, 1, false},
      {"jar outside /artifact/",
       [&](SkinFixture& f) { f.serve_agent(kAgentJar, "https://" + kHost + "/releases/agent.jar"); },
       true, {}, "Agent 不是官方发行来源", 1, 0, false},
      {"not a jar",
       [&](SkinFixture& f) { f.serve_agent(kAgentJar, "https://" + kHost + "/artifact/53/agent.zip"); },
       true, {}, "Agent 不是官方发行来源", 1, 0, false},
      {"another host",
       [&](SkinFixture& f) { f.serve_agent(kAgentJar, "https://textures.minecraft.net" + kAgentJarPath); },
       true, {}, "Agent 不是官方发行来源", 1, 0, false},
      {"http address", [&](SkinFixture& f) { f.serve_agent(kAgentJar, "http://" + kHost + kAgentJarPath); },
       true, {}, "皮肤来源不受信任", 1, 0, false},
      {"index not JSON",
       [&](SkinFixture& f) { f.server.route(kHost, "/artifact/latest.json", {.body = "<html>"}); },
       true, {}, "皮肤 Agent 元数据无效", 1, 0, false},
      {"no download address",
       [&](SkinFixture& f) { f.server.route(kHost, "/artifact/latest.json", {.body = R"({"checksums":{}})"}); },
       true, {}, "Agent 下载地址缺失", 1, 0, false},
      {"no digest",
       [&](SkinFixture& f) {
         f.server.route(kHost, "/artifact/latest.json",
                        {.body = R"({"download_url":"https://authlib-injector.yushi.moe/artifact/1/a.jar"})"});
       },
       true, {}, "Agent 缺少 SHA-256", 1, 0, false},
      {"no cache and no download", [](SkinFixture& f) { f.serve_agent(); }, false, {},
       "本机皮肤 Agent 尚未准备好，请联网导入一次皮肤后再离线启动", 0, 0, false},
      {"pinned build, index names another digest",
       [](SkinFixture& f) { f.serve_agent(); }, true, std::string(64, 'a'), "皮肤 Agent SHA-256 校验失败", 1, 0, false},
      {"pinned build, index agrees", [](SkinFixture& f) { f.serve_agent(); }, true, good_sha, nullptr, 1, 1, true},
      {"pinned build, cached copy of another jar",
       [](SkinFixture& f) { f.cache_agent("an older jar"); }, false, good_sha,
       "本机皮肤 Agent 尚未准备好，请联网导入一次皮肤后再离线启动", 0, 0, false},
  };
  for (const auto& c : cases) {
    SkinFixture f;
    PinScope pin(c.pin);
    c.setup(f);
    const std::string jar_before = read_text(f.data("agents/authlib-injector.jar"));
    const std::string digest_before = read_text(f.data("agents/authlib-injector.sha256"));
    auto path = ensure_auth_agent(*f.state, c.allow_download);
    if (c.error) {
      ASSERT_FALSE(path) << c.what;
      EXPECT_EQ(path.error(), c.error) << c.what;
      EXPECT_EQ(read_text(f.data("agents/authlib-injector.jar")), jar_before) << c.what;
      EXPECT_EQ(read_text(f.data("agents/authlib-injector.sha256")), digest_before) << c.what;
    } else {
      ASSERT_TRUE(path) << c.what << ": " << path.error();
      EXPECT_EQ(*path, f.data("agents/authlib-injector.jar")) << c.what;
    }
    EXPECT_EQ(f.server.count("/artifact/latest.json"), c.index_requests) << c.what;
    EXPECT_EQ(f.server.count(kAgentJarPath), c.jar_requests) << c.what;
    if (c.files_written) {
      EXPECT_EQ(read_text(f.data("agents/authlib-injector.jar")), kAgentJar) << c.what;
      EXPECT_EQ(read_text(f.data("agents/authlib-injector.sha256")), good_sha) << c.what;
    }
    if (c.jar_requests && !c.error) {
      EXPECT_LE(mtime_ns(f.data("agents/authlib-injector.jar")), mtime_ns(f.data("agents/authlib-injector.sha256")))
          << c.what << ": the jar is written before its digest";
    }
  }
}

}  // namespace
}  // namespace quendari::accounts
