/*
 * Runs the player lookup, and the two commands that use it, against a fake server that answers by
 * host and path. The serve_ helpers set up the chain from name to UUID to profile to image, and a
 * case then replaces the one answer it wants to spoil. This relies on a later route for the same
 * host and path winning over the earlier one, so serve_standard has to come first. Besides the
 * result, the tests count requests, which shows at what step a lookup stopped.
 */
#include "accounts/skin_lookup.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "accounts/skin_commands.hpp"
#include "accounts/skin_library.hpp"
#include "accounts/skin_test_images.hpp"
#include "accounts/skin_test_support.hpp"
#include "core/base64.hpp"

namespace quendari::accounts {
namespace {

using nlohmann::json;
using testing::SkinFixture;

const std::string kLookupUuid = "069a79f444e94726a5befca90e38aaf5";
const std::string kSkinPath = "/texture/1a2b3c";
const std::string kSkinProfilePath = "/session/minecraft/profile/" + kLookupUuid;

// `skin` is the whole SKIN object, so a case can add metadata or point the URL elsewhere.
json textures_with(const json& skin) { return {{"textures", {{"SKIN", skin}}}}; }

// A session answer whose textures property carries `value` as it is.
json profile_with_value(const json& value, std::optional<std::string> name = "Notch") {
  json profile = {{"id", kLookupUuid}, {"properties", json::array({{{"name", "textures"}, {"value", value}}})}};
  // With nullopt the key is left out altogether, which makes the lookup fall back to the typed
  // text.
  if (name) profile["name"] = *name;
  return profile;
}
// Packs the textures the way the lookup unpacks them: JSON text, then base64. Cases about bad
// encoding use profile_with_value directly.
json profile_with(const json& textures, std::optional<std::string> name = "Notch") {
  return profile_with_value(base64_encode(textures.dump()), std::move(name));
}

// The answer is raw text and not json, so that a case can serve something that does not parse.
void serve_name(SkinFixture& f, const std::string& name, const std::string& answer) {
  f.server.route("api.mojang.com", "/users/profiles/minecraft/" + name, {.body = answer});
}
void serve_profile(SkinFixture& f, const std::string& uuid, const std::string& answer) {
  f.server.route("sessionserver.mojang.com", "/session/minecraft/profile/" + uuid, {.body = answer});
}
// The name service knows "Steve" while the profile says "Notch", so a source ending in "Notch"
// proves that the name came from the profile. The default URL is plain http, and the lookup has to
// turn it into https.
void serve_standard(SkinFixture& f, const json& skin = {{"url", "http://textures.minecraft.net" + kSkinPath}}) {
  serve_name(f, "Steve", json{{"id", kLookupUuid}, {"name", "Steve"}}.dump());
  serve_profile(f, kLookupUuid, profile_with(textures_with(skin)).dump());
  // Served even when `skin` names another host, so a refusal there cannot be blamed on a missing
  // image.
  f.server.route("textures.minecraft.net", kSkinPath, {.body = testing::skin_png()});
}

// One row per way through the lookup. A full run by name takes 3 requests, one by UUID takes 2,
// and a failure takes as many as were sent up to that step: 0 for refused input, 1 for a bad first
// answer.
TEST(SkinLookup, Table) {
  const json url = "http://textures.minecraft.net" + kSkinPath;
  struct Case {
    const char* what;
    std::string input;
    std::function<void(SkinFixture&)> setup;
    // nullptr means the lookup must succeed; only then are source and model compared.
    const char* error = nullptr;
    std::string source{};
    std::string model{};
    std::size_t requests = 0;  // requests the fakes saw
  } cases[] = {
      {"name with spaces around", "  Steve  ", [](SkinFixture& f) { serve_standard(f); }, nullptr, "来自角色 Notch",
       "default", 3},
      {"two characters", "ab", [](SkinFixture& f) { serve_standard(f); }, "请输入有效的角色名或 UUID", "", "", 0},
      {"seventeen characters", std::string(17, 'a'), [](SkinFixture& f) { serve_standard(f); },
       "请输入有效的角色名或 UUID", "", "", 0},
      {"hyphen in a short text", "ab-c", [](SkinFixture& f) { serve_standard(f); }, "请输入有效的角色名或 UUID", "", "",
       0},
      {"hyphenated UUID", "069a79f4-44e9-4726-a5be-fca90e38aaf5", [](SkinFixture& f) { serve_standard(f); }, nullptr,
       "来自角色 Notch", "default", 2},
      {"upper-case UUID sent as given", "069A79F444E94726A5BEFCA90E38AAF5",
       [&](SkinFixture& f) {
         serve_standard(f);
         // The standard routes know only the lower-case path, and the lookup keeps the letter case
         // of its input, so this spelling needs a route of its own.
         serve_profile(f, "069A79F444E94726A5BEFCA90E38AAF5", profile_with(textures_with({{"url", url}})).dump());
       },
       nullptr, "来自角色 Notch", "default", 2},
      {"answer id with hyphens", "Steve",
       [](SkinFixture& f) {
         serve_standard(f);
         // With its 4 hyphens the id has 36 characters instead of 32, so the lookup stops after
         // this answer and asks for no profile.
         serve_name(f, "Steve", R"({"id":"069a79f4-44e9-4726-a5be-fca90e38aaf5"})");
       },
       "角色 UUID 无效", "", "", 1},
      {"name answer not JSON", "Steve", [](SkinFixture& f) { serve_standard(f); serve_name(f, "Steve", "<html>"); },
       "角色信息无效", "", "", 1},
      {"name answer without id", "Steve", [](SkinFixture& f) { serve_standard(f); serve_name(f, "Steve", "{}"); },
       "没有找到这个角色", "", "", 1},
      {"profile not JSON", kLookupUuid, [](SkinFixture& f) { serve_standard(f); serve_profile(f, kLookupUuid, "nope"); },
       "角色资料无效", "", "", 1},
      {"missing properties", kLookupUuid,
       [](SkinFixture& f) { serve_standard(f); serve_profile(f, kLookupUuid, R"({"id":"x","name":"n"})"); },
       "此角色没有皮肤资料", "", "", 1},
      {"no textures property", kLookupUuid,
       [](SkinFixture& f) {
         serve_standard(f);
         serve_profile(f, kLookupUuid, R"({"properties":[{"name":"other","value":"e30="}]})");
       },
       "这个角色尚未设置皮肤", "", "", 1},
      {"textures without SKIN", kLookupUuid,
       [](SkinFixture& f) { serve_standard(f); serve_profile(f, kLookupUuid, profile_with({{"textures", json::object()}}).dump()); },
       "这个角色尚未设置皮肤", "", "", 1},
      {"missing padding", kLookupUuid,
       [](SkinFixture& f) { serve_standard(f); serve_profile(f, kLookupUuid, profile_with_value("e30").dump()); },
       "皮肤资料编码错误", "", "", 1},
      {"stray bits", kLookupUuid,
       [](SkinFixture& f) { serve_standard(f); serve_profile(f, kLookupUuid, profile_with_value("e31=").dump()); },
       "皮肤资料编码错误", "", "", 1},
      {"decoded value not JSON", kLookupUuid,
       [](SkinFixture& f) { serve_standard(f); serve_profile(f, kLookupUuid, profile_with_value(base64_encode("{x")).dump()); },
       "皮肤资料格式错误", "", "", 1},
      {"texture on another host", kLookupUuid,
       [](SkinFixture& f) { serve_standard(f, {{"url", std::string("https://") + testing::kOtherHost + kSkinPath}}); },
       "角色皮肤地址无效", "", "", 1},
      {"slim model", kLookupUuid, [&](SkinFixture& f) { serve_standard(f, {{"url", url}, {"metadata", {{"model", "slim"}}}}); },
       nullptr, "来自角色 Notch", "slim", 2},
      {"SLIM is not slim", kLookupUuid,
       [&](SkinFixture& f) { serve_standard(f, {{"url", url}, {"metadata", {{"model", "SLIM"}}}}); }, nullptr,
       "来自角色 Notch", "default", 2},
      {"no profile name", " " + kLookupUuid,
       [&](SkinFixture& f) {
         serve_standard(f);
         // The input has a space in front and the expected source has none: the fallback name is
         // the trimmed text.
         serve_profile(f, kLookupUuid, profile_with(textures_with({{"url", url}}), std::nullopt).dump());
       },
       nullptr, "来自角色 " + kLookupUuid, "default", 2},
      {"profile of exactly 100,000 bytes", kLookupUuid,
       [&](SkinFixture& f) {
         serve_standard(f);
         std::string body = profile_with(textures_with({{"url", url}})).dump();
         // Blanks after the JSON are legal, so the body still parses and only its size changes.
         // The body must be shorter than the target, or the unsigned subtraction would wrap.
         body.append(100'000 - body.size(), ' ');
         serve_profile(f, kLookupUuid, body);
       },
       nullptr, "来自角色 Notch", "default", 2},
      {"profile of 100,001 bytes", kLookupUuid,
       [&](SkinFixture& f) {
         serve_standard(f);
         std::string body = profile_with(textures_with({{"url", url}})).dump();
         // One byte over kProfileAnswerLimit. The request itself is still counted, hence 1.
         body.append(100'001 - body.size(), ' ');
         serve_profile(f, kLookupUuid, body);
       },
       "皮肤服务响应过大", "", "", 1},
  };
  for (const auto& c : cases) {
    // A new fixture for each row keeps routes and the request log from leaking into the next one.
    SkinFixture f;
    c.setup(f);
    // Requests logged before the lookup starts are subtracted below, so the row's count covers the
    // lookup alone.
    const std::size_t probes = f.server.requests().size();
    auto skin = lookup_player_skin(*f.state, c.input);
    if (c.error) {
      ASSERT_FALSE(skin) << c.what;
      EXPECT_EQ(skin.error(), c.error) << c.what;
    } else {
      // The message after << is evaluated only on failure, so error() is not called on a
      // successful result.
      ASSERT_TRUE(skin) << c.what << ": " << skin.error();
      EXPECT_EQ(skin->png, testing::skin_png()) << c.what;
      EXPECT_EQ(skin->source, c.source) << c.what;
      EXPECT_EQ(skin->model, c.model) << c.what;
    }
    const auto requests = f.server.requests();
    EXPECT_EQ(requests.size() - probes, c.requests) << c.what;
    // Goes over the whole log and shows that the http texture address was really fetched over TLS.
    for (const auto& r : requests) EXPECT_TRUE(r.tls) << c.what << ": " << r.path;
  }
}

// Inheriting the fixture gives each TEST_F its own server, state and directory, and lets the tests
// use these members directly.
class SkinLibraryDownload : public ::testing::Test, public SkinFixture {
 protected:
  Result<nlohmann::ordered_json> run(const json& args) {
    auto context = ctx();
    return skin_library_download(context, args);
  }
};

TEST_F(SkinLibraryDownload, AddsTheSkinAndAnswersTheView) {
  serve_standard(*this);
  auto view = run({{"player", " Steve "}});
  ASSERT_TRUE(view) << view.error();
  std::vector<std::string> keys;
  for (auto& [key, value] : view->items()) keys.push_back(key);
  // ordered_json keeps keys as they were inserted, so this compares their order as well: added_id
  // has to come before assignments.
  EXPECT_EQ(keys, (std::vector<std::string>{"added_id", "assignments", "limit", "skins"}));
  // The skin is named after the trimmed input, while its source carries the profile's name.
  EXPECT_EQ((*view)["skins"][0]["name"], "Steve");
  EXPECT_EQ((*view)["skins"][0]["source"], "来自角色 Notch");
  // The library held nothing before, so index 0 is the skin just added.
  EXPECT_EQ((*view)["added_id"], (*view)["skins"][0]["id"]);
}

// The routes are in place on purpose: a lookup sent by mistake would find its answers and show up
// in the request log.
TEST_F(SkinLibraryDownload, FullLibraryOrOfflineAsksNothing) {
  serve_standard(*this);
  SkinLibrary library;
  // 100 entries fill the library, so the next download has to be refused.
  for (int i = 0; i < 100; ++i) library.skins.push_back({new_skin_id(), "s", "default", "", 1});
  ASSERT_TRUE(save_skin_library(dir.path(), library));
  auto full = run({{"player", "Steve"}});
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), "皮肤库已满，请先移除不再使用的皮肤。");

  // The library on disk is still full, so getting the offline message shows that this check comes
  // before the one for space.
  set_online(false);
  auto offline = run({{"player", "Steve"}});
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error(), "当前离线。只可启动或管理已有实例；连接网络后重试。");
  for (const auto& r : server.requests()) EXPECT_EQ(r.path, "/") << "only the online probe";
}

// The model is slim here because "default" could not show that the value travelled from the
// texture metadata into the stored profile.
TEST_F(SkinLibraryDownload, SkinDownloadInstallsTheCustomSkin) {
  serve_standard(*this, {{"url", "http://textures.minecraft.net" + kSkinPath}, {"metadata", {{"model", "slim"}}}});
  cache_agent();
  auto context = ctx();
  auto answer = skin_download(context, {{"player", "Steve"}});
  ASSERT_TRUE(answer) << answer.error();
  // Compares the file's exact text, so key order and the absence of spaces count too.
  EXPECT_EQ(testing::read_text(data("skins/profile.json")), R"({"model":"slim","source":"来自角色 Notch"})");
  EXPECT_TRUE(std::filesystem::exists(data("skins/player.png")));
}

}  // namespace
}  // namespace quendari::accounts
