/*
 * Supplies the addresses, credentials and JSON bodies the server tests share, with a fixture that
 * puts them in place. AuthServerTest registers the metadata and sign-in answers before each test;
 * a test that needs another answer registers its own route for the same path. Addresses are built
 * by origin() and root() at run time because they contain the server's port.
 */
#pragma once
// A fake authentication server of the authlib-injector kind, over https on
// 127.0.0.1 (the test CA covers that address, so typed addresses need no
// connect-to entry).
#include <cstdio>

#include "accounts/accounts_test_support.hpp"

namespace quendari::accounts::testing {

// The closing slash matters: origin() followed by this path has to equal the normalised API root.
inline constexpr const char* kApiPath = "/api/yggdrasil/";
inline constexpr const char* kAuthenticatePath = "/api/yggdrasil/authserver/authenticate";
inline constexpr const char* kRefreshPath = "/api/yggdrasil/authserver/refresh";
inline constexpr const char* kPassword = "pw-Secret-93f1!";
inline constexpr const char* kAccessToken = "ygg-access-6d2a71";
inline constexpr const char* kRefreshedToken = "ygg-refreshed-4b8c02";
inline constexpr const char* kServerClientToken = "ygg-client-aa55e3";
// Both ids are written in normalised form, so tests can compare them directly with what
// profile_uuid returns.
inline constexpr const char* kAliceId = "11111111222233334444555555555555";
inline constexpr const char* kBobId = "66666666777788889999aaaaaaaaaaaa";

inline nlohmann::json auth_metadata() {
  return {{"meta", {{"serverName", "Example Skins"}, {"implementationName", "fake"}}},
          {"skinDomains", {"127.0.0.1"}},
          {"signaturePublickey", "-----BEGIN PUBLIC KEY-----\nMFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE\n-----END PUBLIC KEY-----\n"}};
}

inline nlohmann::json profile(const std::string& id, const std::string& name) { return {{"id", id}, {"name", name}}; }

inline nlohmann::json authenticate_answer() {
  return {{"accessToken", kAccessToken},
          {"clientToken", kServerClientToken},
          {"availableProfiles", {profile(kAliceId, "Alice"), profile(kBobId, "Bob_2")}},
          {"user", {{"id", "u1"}}}};
}

inline nlohmann::json refresh_answer(const std::string& id, const std::string& name) {
  return {{"accessToken", kRefreshedToken}, {"clientToken", kServerClientToken}, {"selectedProfile", profile(id, name)}};
}

// SHA-256 by the system's own tool, so the test does not restate the code.
inline std::string sha256_by_tool(const std::string& text) {
  // printf %s adds no newline, so the digest covers the text alone. The text sits in single quotes
  // and must not contain one itself.
  std::string command = "printf %s '" + text + "' | sha256sum";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[128];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  // sha256sum prints 64 hexadecimal digits and then a file name, which is cut off here.
  return out.substr(0, 64);
}

class AuthServerTest : public AccountsTest {
 protected:
  void SetUp() override {
    // The base fixture has to be set up before routes are added to its server.
    AccountsTest::SetUp();
    server_.route("", kApiPath, json_reply(auth_metadata()));
    server_.route("", kAuthenticatePath, json_reply(authenticate_answer()));
  }
  std::string origin() { return "https://127.0.0.1:" + std::to_string(server_.https_port()); }
  std::string root() { return origin() + kApiPath; }
};

}  // namespace quendari::accounts::testing
