/*
 * Exercises the path from a typed address to a usable authentication server, then the POST calls
 * made to it. The first two tests call the address and profile functions directly. The Discovery
 * and AuthserverPost fixtures talk to a local fake server instead: a test registers routes, runs
 * one operation, and checks both the result and the requests the server recorded. Those counts
 * matter as much as the answers, since they show which addresses were not contacted.
 */
#include <gtest/gtest.h>

#include "accounts/auth_client.hpp"
#include "accounts/auth_discovery.hpp"
#include "accounts/auth_profiles.hpp"
#include "accounts/auth_server_test_support.hpp"
#include "accounts/auth_server_url.hpp"

namespace quendari::accounts {
namespace {

using nlohmann::json;
using namespace testing;

TEST(AuthServerUrl, TypedAddressesBecomeApiRoots) {
  struct Case {
    std::string typed;
    std::string root;  // empty: refused with `message`
    std::string message;
  };
  // The prefix is 27 bytes, so 2021 letters bring the address to exactly 2048, the largest
  // accepted size. The limit applies before the closing slash is added, which is why that root may
  // be 2049 bytes long. One more typed letter is refused.
  const std::string long_prefix = "https://skins.example.test/";
  // The two messages mark two stages. Text that does not parse as a URI, such as an unclosed "["
  // or spaces in the host, is unparsable; an address that parses but breaks a rule, such as plain
  // http or an empty host, is refused.
  const std::vector<Case> cases = {
      {"skins.example.test/api/yggdrasil", "https://skins.example.test/api/yggdrasil/", ""},
      {"skins.example.test/api/yggdrasil/", "https://skins.example.test/api/yggdrasil/", ""},
      {"  https://skins.example.test\t", "https://skins.example.test/", ""},
      {"https://skins.example.test:8443/a", "https://skins.example.test:8443/a/", ""},
      {long_prefix + std::string(2048 - long_prefix.size(), 'a'), long_prefix + std::string(2048 - long_prefix.size(), 'a') + "/", ""},
      {"http://skins.example.test/", "", kAuthAddressRefused},
      {"https://skins.example.test/?a=1", "", kAuthAddressRefused},
      {"https://skins.example.test/#top", "", kAuthAddressRefused},
      {"https://player@skins.example.test/", "", kAuthAddressRefused},
      {"https://player:pw@skins.example.test/", "", kAuthAddressRefused},
      {"https://:pw@skins.example.test/", "", kAuthAddressRefused},
      {"https:///no-host", "", kAuthAddressRefused},
      {long_prefix + std::string(2049 - long_prefix.size(), 'a'), "", kAuthAddressRefused},
      {"https://[::1/", "", kAuthAddressUnparsable},
      {"skins example test", "", kAuthAddressUnparsable},
  };
  for (const auto& c : cases) {
    auto root = auth_server_url(c.typed);
    if (c.root.empty()) {
      ASSERT_FALSE(root) << c.typed;
      EXPECT_EQ(root.error(), c.message) << c.typed;
    } else {
      ASSERT_TRUE(root) << c.typed << ": " << root.error();
      EXPECT_EQ(root->buffer(), c.root);
    }
  }
}

TEST(AuthProfiles, UuidsComeOutAsLowerCaseDigitsAndNamesFollowThePlayerRule) {
  EXPECT_EQ(profile_uuid(profile("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9", "x")), "0a1b2c3d4e5f60718293a4b5c6d7e8f9");
  EXPECT_EQ(profile_uuid(json{{"id", 5}}).error(), "角色 UUID 缺失");
  EXPECT_EQ(profile_uuid(json::array()).error(), "角色 UUID 缺失");
  EXPECT_EQ(profile_uuid(json{{"id", "not-a-uuid"}}).error(), "角色 UUID 格式无效");
  // Bob's id arrives in braces, with hyphens and capitals, and must still come out as the bare
  // digits of kBobId.
  auto good = profile_name({profile(kAliceId, "Alice"), profile("{66666666-7777-8888-9999-AAAAAAAAAAAA}", "Bob_2")});
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ((*good)[1].id, kBobId);
  // Two letters, seventeen letters and a hyphen each break the name rule. The valid Alice in front
  // shows that one bad entry spoils the whole list.
  for (const char* bad : {"Al", "Abcdefghijklmnopq", "Al-ce"})
    EXPECT_EQ(profile_name({profile(kAliceId, "Alice"), profile(kBobId, bad)}).error(), "认证服务返回的角色名无效") << bad;
  EXPECT_EQ(profile_name({profile("xyz", "Alice")}).error(), "角色 UUID 格式无效");
}

class Discovery : public AuthServerTest {
 protected:
  Result<AuthService> discover(const std::string& typed) { return discover_auth_service(*state_, typed); }
  // Rebuilds the expected path with an outside digest tool, so a mistake in auth_server_cache_path
  // cannot hide by appearing on both sides of the comparison.
  std::filesystem::path cache_of(const std::string& api_root) {
    return state_->data_dir / "cache" / "auth-servers" / (sha256_by_tool(api_root) + ".json");
  }
};

TEST_F(Discovery, ARelativeApiLocationIsFetchedOnTheSameHostAndBecomesTheRoot) {
  // The location has neither a leading nor a trailing slash. Resolved against "/", it must still
  // end up as root(), which has both.
  server_.route("", "/", {.headers = {{"X-Authlib-Injector-API-Location", "api/yggdrasil"}}, .body = "<html>skins</html>"});
  auto service = discover("127.0.0.1:" + std::to_string(server_.https_port()));
  ASSERT_TRUE(service) << service.error();
  EXPECT_EQ(service->api_root, root());
  EXPECT_EQ(service->metadata, auth_metadata());
  EXPECT_EQ(server_.count("/"), 1u);
  EXPECT_EQ(server_.count(kApiPath), 1u);
  EXPECT_EQ(requests("/").at(0).header("User-Agent"), "Quendari/0.6.22");
  // The cache holds the metadata compactly, under the root's digest.
  EXPECT_EQ(auth_server_cache_path(state_->data_dir, root()), cache_of(root()));
  EXPECT_EQ(read_file(cache_of(root())), auth_metadata().dump());
}

TEST_F(Discovery, AHeaderPointingBackCostsNoSecondRequest) {
  server_.route("", kApiPath, {.headers = {{"x-authlib-injector-api-location", kApiPath}},
                               .body = auth_metadata().dump(), .content_type = "application/json"});
  auto service = discover(root());
  ASSERT_TRUE(service) << service.error();
  // Requests to "/" are subtracted, so what remains is the single fetch of the API path. A header
  // naming the address it came from must not cause another.
  EXPECT_EQ(server_.requests().size() - requests("/").size(), 1u) << "one request to the server";
  EXPECT_EQ(server_.count(kApiPath), 1u);
}

TEST_F(Discovery, AnApiLocationOutsidePlainAsciiIsRefused) {
  // The values hold UTF-8 letters, a control byte and the DEL byte. A hex escape swallows every
  // hex digit after it, so the character following each one must not be 0-9 or a-f; here "t", "y"
  // and "/" end them.
  for (const char* value : {"/api/\xC3\xA9t\xC3\xA9/", "/api/\x01yggdrasil/", "/api/\x7Fyggdrasil/"}) {
    server_.route("", "/", {.headers = {{"x-authlib-injector-api-location", value}}, .body = "x"});
    auto service = discover(origin());
    ASSERT_FALSE(service) << value;
    EXPECT_EQ(service.error(), "认证地址指示无效") << value;
  }
  EXPECT_EQ(server_.requests().size(), requests("/").size()) << "nothing fetched beyond the base";
}

TEST_F(Discovery, RedirectsStayOnHttpsAndEndAfterFour) {
  // To plain http: refused before anything is sent there.
  server_.route("", "/plain/", {.redirect_to = "http://127.0.0.1:" + std::to_string(server_.http_port()) + kApiPath});
  auto service = discover(origin() + "/plain");
  ASSERT_FALSE(service);
  EXPECT_EQ(service.error(), "无法读取认证服务，请检查 HTTPS API 地址。");
  // The fake server also listens on a plain port, so a followed redirect would show up here as a
  // request without TLS.
  for (const auto& r : server_.requests()) EXPECT_TRUE(r.tls) << r.path;

  // The loop leaves /r5/ pointing at /r6/, which has no route. Registering /r5/ again below turns
  // the end of the chain to the real root, so that line must stay after the loop.
  for (int hop = 1; hop <= 5; ++hop)
    server_.route("", "/r" + std::to_string(hop) + "/", {.redirect_to = origin() + "/r" + std::to_string(hop + 1) + "/"});
  server_.route("", "/r5/", {.redirect_to = root()});
  // /r2 → r3 → r4 → r5 → root: four redirects.
  service = discover(origin() + "/r2");
  ASSERT_TRUE(service) << service.error();
  EXPECT_EQ(service->api_root, root());
  // /r1 → … → root: the fifth is not followed.
  service = discover(origin() + "/r1");
  ASSERT_FALSE(service);
  EXPECT_EQ(service.error(), "无法读取认证服务，请检查 HTTPS API 地址。");
}

TEST_F(Discovery, MetadataWithoutAPemKeyIsNoYggdrasilServer) {
  // The null entry stands for a missing key and is erased below. The other two cover a value of
  // the wrong type and a text that is no PEM key.
  for (const json& key : {json(), json(42), json("just some text")}) {
    auto metadata = auth_metadata();
    if (key.is_null())
      metadata.erase("signaturePublickey");
    else
      metadata["signaturePublickey"] = key;
    server_.route("", kApiPath, json_reply(metadata));
    auto service = discover(root());
    ASSERT_FALSE(service) << key.dump();
    EXPECT_EQ(service.error(), "这个地址未返回 Yggdrasil 服务信息，请填写皮肤站提供的外置登录 API 地址。");
  }
  // Refused metadata must not be cached: not even the directory is created.
  EXPECT_FALSE(std::filesystem::exists(state_->data_dir / "cache" / "auth-servers"));
}

TEST_F(Discovery, FailingAnswers) {
  // A failure at the typed address reports its HTTP status, while a failure at the location named
  // by the header gives one fixed message.
  server_.route("", "/missing/", {.status = 404});
  EXPECT_EQ(discover(origin() + "/missing").error(),
            "读取认证服务：无法找到资源，文件可能已迁移或该版本暂不可用（HTTP 404）");
  server_.route("", "/", {.headers = {{"x-authlib-injector-api-location", "/gone/"}}, .body = "x"});
  server_.route("", "/gone/", {.status = 500});
  EXPECT_EQ(discover(origin()).error(), "认证服务元数据不可用");
  server_.route("", kApiPath, {.status = 200, .body = "<html>not json</html>"});
  EXPECT_EQ(discover(root()).error(), "认证服务返回格式不正确，请检查 API 地址。");
}

class AuthserverPost : public AuthServerTest {
 protected:
  // Installs the reply first, then posts with a client that does not follow redirects, so a 302
  // reaches yggdrasil_post as an answer.
  Result<json> post(const fakes::Route& reply) {
    server_.route("", "/api/yggdrasil/authserver/validate", reply);
    auto client = auth_http_client(*state_, false);
    EXPECT_TRUE(client);
    return yggdrasil_post(*client, root(), "validate", json{{"accessToken", "t"}});
  }
};

TEST_F(AuthserverPost, StatusTable) {
  struct Case {
    fakes::Route reply;
    std::string message;  // empty: the answer below
    json answer;
  };
  // A 204 has no body to parse and counts as an empty object. Statuses 401 and 403 share one
  // message, 429 has its own, and 500 and 418 fall through to general texts that carry the number.
  const std::vector<Case> cases = {
      {{.status = 204}, "", json::object()},
      {json_reply({{"ok", true}}), "", json{{"ok", true}}},
      {{.status = 302, .redirect_to = "/elsewhere"}, "认证接口发生跳转，请填写最终的 HTTPS API 地址后重试。", {}},
      {{.status = 401}, "登录凭据无效或已过期，请检查账号和密码后重新登录。", {}},
      {{.status = 403}, "登录凭据无效或已过期，请检查账号和密码后重新登录。", {}},
      {{.status = 429}, "登录尝试过于频繁，请稍后重试。", {}},
      {{.status = 500}, "外置登录：服务器内部出错（HTTP 500）", {}},
      {{.status = 418}, "外置登录：资源请求失败（HTTP 418）", {}},
      {{.status = 200, .body = "not json"}, "认证服务返回格式不正确，请检查 API 地址。", {}},
  };
  for (const auto& c : cases) {
    auto answer = post(c.reply);
    if (c.message.empty()) {
      ASSERT_TRUE(answer) << c.reply.status << ": " << answer.error();
      EXPECT_EQ(*answer, c.answer);
    } else {
      ASSERT_FALSE(answer) << c.reply.status;
      EXPECT_EQ(answer.error(), c.message);
    }
  }
  // The redirect was reported, not followed, so the posted token never went to the second address.
  EXPECT_EQ(server_.count("/elsewhere"), 0u);
  const auto sent = requests("/api/yggdrasil/authserver/validate").at(0);
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  EXPECT_EQ(sent.body, R"({"accessToken":"t"})");
}

TEST_F(AuthserverPost, BodiesUpToOneMebibyte) {
  // Two quotes and 1,048,574 letters make a body of exactly 1,048,576 bytes, the most that is
  // accepted.
  const std::string exact = "\"" + std::string(1024 * 1024 - 2, 'a') + "\"";
  auto answer = post({.body = exact});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->get<std::string>().size(), exact.size() - 2);
  // The trailing space keeps the body valid JSON and adds one byte, so only the size limit can
  // refuse it.
  answer = post({.body = exact + " "});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "认证服务响应过大。");
}

}  // namespace
}  // namespace quendari::accounts
