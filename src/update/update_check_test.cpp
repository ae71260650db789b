/*
 * Feeds are built in memory, judged against one fixed running version, and compared by the
 * resulting check or the exact error text. Most cases go through evaluate_update_feed, which
 * decides whether the release is newer and normalises the address, notes and history. The reader
 * is tested apart from it with raw JSON text, and the JSON form is written from a check that was
 * evaluated first. The cases share no mutable state, so their order doesn't matter.
 */
#include "update/update_check.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quendari::update {
namespace {

constexpr const char* kRunning = "0.6.22";

// The defaults satisfy the address and signature checks, so a test that passes a version alone can
// fail on nothing but that version.
Feed feed(std::string latest, std::string url = "https://dl.example/q.tar.gz", std::string signature = "sig") {
  Feed f;
  f.latest_version = std::move(latest);
  f.download_url = std::move(url);
  f.signature = std::move(signature);
  return f;
}

// An accepted feed yields a marker that equals no error text, so an unexpected success shows as a
// plain mismatch instead of reading an error that isn't there.
std::string refusal(const Feed& f) {
  auto check = evaluate_update_feed(f, kRunning);
  return check ? "<accepted>" : check.error();
}

std::vector<std::string> history_versions(const UpdateCheck& check) {
  std::vector<std::string> out;
  for (const auto& entry : check.release_history) out.push_back(entry.version);
  return out;
}

TEST(UpdateFeedEvaluation, SameVersionIsNotAvailableAndNeedsNoSignature) {
  Feed f = feed("0.6.22", "https://dl.example/q", "");
  f.force_update = true;
  // Neither entry is above the running version, so the history comes back empty; the force flag is
  // dropped too, as there is nothing to install.
  f.release_history = {{"0.6.22", {"x"}}, {"0.6.21", {"y"}}};
  auto check = evaluate_update_feed(f, kRunning);
  ASSERT_TRUE(check) << check.error();
  EXPECT_FALSE(check->available);
  EXPECT_FALSE(check->force_update);
  EXPECT_TRUE(check->release_history.empty());
  EXPECT_EQ(check->current_version, "0.6.22");
}

TEST(UpdateFeedEvaluation, ReadsLatestVersionLeniently) {
  // Surrounding blanks and repeated lower-case v's are stripped before parsing. A missing part, a
  // capital V or a leading zero is still refused.
  auto check = evaluate_update_feed(feed("  vv0.7.0 "), kRunning);
  ASSERT_TRUE(check) << check.error();
  EXPECT_EQ(check->latest_version, "0.7.0");
  EXPECT_TRUE(check->available);
  for (const char* bad : {"0.7", "V0.7.0", "01.2.3"})
    EXPECT_EQ(refusal(feed(bad)), "更新服务的最新版本格式不正确，请联系发行方。") << bad;
  // An unreadable running version has its own error, even when the feed itself is in order.
  EXPECT_EQ(evaluate_update_feed(feed("0.7.0"), "0.6").error(), "无法读取当前软件版本");
}

TEST(UpdateFeedEvaluation, BuildMetadataIsNotNewerAndSilentIsNeverForced) {
  // Semantic versioning ignores build metadata in precedence, so this equals 0.6.22 and passes
  // without a signature, yet the reported text keeps its "+build.7".
  auto same = evaluate_update_feed(feed("0.6.22+build.7", "https://dl.example/q", ""), kRunning);
  ASSERT_TRUE(same);
  EXPECT_FALSE(same->available);
  EXPECT_EQ(same->latest_version, "0.6.22+build.7");

  // With both flags set, silent wins and force is cleared. Switching silent off in the same feed
  // brings force back, which shows that the flag was suppressed and not lost.
  Feed f = feed("0.7.0");
  f.force_update = true;
  f.silent_update = true;
  auto check = evaluate_update_feed(f, kRunning);
  ASSERT_TRUE(check);
  EXPECT_FALSE(check->force_update);
  EXPECT_TRUE(check->silent_update);
  f.silent_update = false;
  EXPECT_TRUE(evaluate_update_feed(f, kRunning)->force_update);
}

TEST(UpdateFeedEvaluation, SelectsOrdersAndCapsTheHistory) {
  Feed f = feed("0.7.0");
  // The range is above the running version and up to the latest: 0.6.22 and 0.8.0 fall outside it,
  // "junk" doesn't parse and the second 0.6.30 is a repeat. The rest comes out in ascending order,
  // with " v0.7.0" normalised. 0.6.23+x stays beside 0.6.23 because repeats are judged by text,
  // not by precedence.
  f.release_history = {{"0.6.30", {"b"}},  {"0.6.22", {"running"}}, {"0.8.0", {"beyond"}}, {" v0.7.0", {"latest"}},
                       {"0.6.23", {"a"}},  {"junk", {"skipped"}},   {"0.6.30", {"repeat"}}, {"0.6.23+x", {"a2"}}};
  auto check = evaluate_update_feed(f, kRunning);
  ASSERT_TRUE(check);
  EXPECT_EQ(history_versions(*check), (std::vector<std::string>{"0.6.23", "0.6.23+x", "0.6.30", "0.7.0"}));
  EXPECT_EQ(check->release_history[2].changes, std::vector<std::string>{"b"});  // the first of equal texts stays

  Feed many = feed("1.0.0");
  // Versions run down from 0.9.65 to 0.9.1. Sorting moves the first entry, 0.9.65, to the end,
  // which is why its 21 changes are checked through back() below.
  for (int i = 0; i < 65; ++i) many.release_history.push_back({"0.9." + std::to_string(65 - i), {}});
  many.release_history.front().changes.assign(21, "c");
  auto capped = evaluate_update_feed(many, kRunning);
  ASSERT_TRUE(capped);
  ASSERT_EQ(capped->release_history.size(), 64u);
  EXPECT_EQ(capped->release_history.front().version, "0.9.2");  // the 65th entry (0.9.1) was never read
  EXPECT_EQ(capped->release_history.back().changes.size(), 20u);
}

TEST(UpdateFeedEvaluation, CapsNotesByCountAndCharacters) {
  Feed f = feed("0.7.0");
  f.release_notes.assign(201, "n");
  // Each of these characters takes three bytes in UTF-8, so 501 of them are 1503 bytes. A result
  // of 1500 bytes shows that the cap counts characters; a cap of 500 bytes would have split one.
  std::string chinese;
  for (int i = 0; i < 501; ++i) chinese += "新";
  f.release_notes[0] = chinese;
  auto check = evaluate_update_feed(f, kRunning);
  ASSERT_TRUE(check);
  EXPECT_EQ(check->release_notes.size(), 200u);
  EXPECT_EQ(check->release_notes[0].size(), 500u * 3);
}

TEST(UpdateFeedEvaluation, ChecksTheDownloadAddress) {
  const std::string refused = "更新下载地址必须是有效的 HTTPS 更新包地址。";
  const std::string none = "更新服务尚未配置有效的下载地址。";
  // The prefix is 19 characters long, so the whole address is exactly 4096, the longest accepted;
  // the case with one more "a" is refused.
  const std::string long_path = "https://dl.example/" + std::string(4096 - 19, 'a');
  // An address without a usable host gets the "not configured" text; one that parses but has the
  // wrong scheme, user information or excessive length gets the HTTPS text. Accepted addresses
  // come back normalised: lower-case scheme and host, no default port 443, "/" for an empty path,
  // and 0x7f.1 written as 127.0.0.1.
  struct Case {
    std::string url;
    std::string expected;  // a refusal, or the serialised address
  } cases[] = {
      {"http://dl.example/q", refused},
      {"https://user@dl.example/q", refused},
      {"https://:secret@dl.example/q", refused},
      {"file:///q", refused},
      {"https://:443/q", none},
      {"not an address", none},
      {"", none},
      {long_path, long_path},
      {long_path + "a", refused},
      {"HTTPS://Dl.Example:443", "https://dl.example/"},
      {"https://dl.example:8443/a?b#c", "https://dl.example:8443/a?b#c"},
      {"https://0x7f.1/x", "https://127.0.0.1/x"},
  };
  for (const auto& c : cases) {
    auto check = evaluate_update_feed(feed("0.7.0", c.url), kRunning);
    EXPECT_EQ(check ? check->download_url : check.error(), c.expected) << c.url;
  }
}

TEST(UpdateFeedEvaluation, NeedsASignatureOnlyWhenNewer) {
  const std::string missing = "更新包签名缺失或无效，请联系发行方补齐 .sig 文件。";
  // Empty, blank and one byte over the limit all count as missing for a newer release, while the
  // running version passes with the same signatures.
  for (const std::string& signature : {std::string(), std::string(" \n\t"), std::string(8193, 's')}) {
    EXPECT_EQ(refusal(feed("0.7.0", "https://dl.example/q", signature)), missing);
    EXPECT_TRUE(evaluate_update_feed(feed("0.6.22", "https://dl.example/q", signature), kRunning));
  }
  // One blank and 8191 letters make 8192, the largest size accepted.
  auto kept = evaluate_update_feed(feed("0.7.0", "https://dl.example/q", " " + std::string(8191, 's')), kRunning);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->signature.size(), 8192u);  // untrimmed
}

TEST(UpdateFeedReader, RefusesMalformedDocuments) {
  // The braces are left off so that a body can append one fault to otherwise sound keys.
  const std::string base = R"("latest_version":"0.7.0","force_update":false,"download_url":"https://d/q")";
  // Unknown keys, even nested ones, and blanks after the closing brace are tolerated.
  EXPECT_TRUE(read_feed("{" + base + R"(,"extra":[1,{"a":2}],"signature":"s"} )"));
  for (const std::string& body : {
           "{" + base + R"(,"force_update":true})",                // repeated key
           std::string(R"({"latest_version":"0.7.0","force_update":false})"),  // missing key
           "{" + base + R"(,"silent_update":"yes"})",              // wrong type
           "{" + base + R"(,"release_notes":null})",
           "{" + base + R"(,"release_history":[{"version":"0.6.23"}]})",
           "{" + base + "} {}",                                    // trailing content
           std::string("[]"), std::string(""),
       }) {
    auto feed = read_feed(body);
    ASSERT_FALSE(feed) << body;
    EXPECT_EQ(feed.error(), "更新服务返回了无效信息");
  }
}

TEST(UpdateCheckJson, WritesTheFieldsInOrderWithoutTheSignature) {
  Feed f = feed("0.7.0");
  f.release_notes = {"n"};
  f.release_history = {{"0.6.23", {"c"}}};
  auto check = evaluate_update_feed(f, kRunning);
  ASSERT_TRUE(check);
  auto j = update_check_json(*check);
  std::vector<std::string> keys;
  // The ordered JSON type iterates in insertion order, so this one comparison covers the order of
  // the keys and the absence of the signature, which the feed did carry.
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"current_version", "latest_version", "available", "force_update",
                                            "silent_update", "download_url", "checked_at", "release_notes",
                                            "release_history"}));
  EXPECT_EQ(j["release_history"].dump(), R"([{"version":"0.6.23","changes":["c"]}])");
}

}  // namespace
}  // namespace quendari::update
