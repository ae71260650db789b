// The embedded interface: policy text, path resolution and the generated table.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "app/content_policy.hpp"
#include "app/embedded_files.hpp"
#include "app/interface_assets.hpp"

namespace quendari::app {
namespace {

// A SHA-256 digest is 32 bytes, which base64 turns into 44 characters plus a terminating zero, so
// 64 bytes of output are enough.
std::string sha256_base64(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr);
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, digest, static_cast<int>(len));
  return std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n));
}

std::string header(const platform::Asset& asset, const std::string& name) {
  for (auto& [k, v] : asset.headers)
    if (k == name) return v;
  // An absent header and an empty one look the same to the caller.
  return {};
}

// The one module script the built page loads.
std::string script_path_of(const std::string& html) {
  // The search for src starts at the script tag, so a src on an earlier element is not picked up.
  // The 5 is the length of src=" itself: src="/assets/a.js" yields /assets/a.js.
  auto pos = html.find("<script");
  auto src = html.find("src=\"", pos);
  auto end = html.find('"', src + 5);
  return html.substr(src + 5, end - src - 5);
}

// The text is compared whole, so reordering directives fails here even where a browser would treat
// both forms alike.
TEST(ContentPolicy, NineDirectivesInOrder) {
  auto policy = content_security_policy("http://ipc.localhost");
  EXPECT_EQ(policy,
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob:; font-src 'self'; connect-src ipc: http://ipc.localhost; "
            "object-src 'none'; frame-src 'none'; base-uri 'self'");
  EXPECT_EQ(policy.size(), 209u);
  EXPECT_NE(policy.back(), ';');
}

// The extra source has to land inside script-src. Since style-src follows that directive,
// searching from style-src onwards proves the hash leaked into none of the later ones. With no
// sources the page policy must equal the plain one exactly, without a stray space.
TEST(ContentPolicy, PageAddsItsScriptSourcesToScriptSrcOnly) {
  auto policy = page_policy("quendari://localhost", "'sha256-abc='");
  EXPECT_NE(policy.find("script-src 'self' 'sha256-abc='; style-src"), std::string::npos);
  EXPECT_NE(policy.find("connect-src ipc: quendari://localhost;"), std::string::npos);
  EXPECT_EQ(policy.find("sha256", policy.find("style-src")), std::string::npos);
  EXPECT_EQ(page_policy("quendari://localhost", ""), content_security_policy("quendari://localhost"));
}

// The stored set holds both /about.html and /about/index.html, so the /about case can tell which
// candidate is tried first. A missing script also falls back to the page instead of failing.
TEST(InterfacePathResolution, FollowsTheResolutionOrder) {
  std::set<std::string, std::less<>> stored = {"/index.html", "/about.html", "/about/index.html",
                                               "/docs/index.html", "/assets/a.css"};
  auto exists = [&](std::string_view p) { return stored.count(p) > 0; };
  struct Case {
    std::string request, expected;
  } cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/assets/a.css", "/assets/a.css"},
      {"assets/a.css", "/assets/a.css"},
      {"/about", "/about.html"},          // ".html" before "/index.html"
      {"/docs", "/docs/index.html"},
      {"/index", "/index.html"},
      {"/nothing/here", "/index.html"},   // unknown: the page
      {"/assets/missing.js", "/index.html"},
  };
  for (auto& c : cases) EXPECT_EQ(resolve_interface_path(c.request, exists), c.expected) << c.request;
  // When nothing exists, not even the fallback page, the result is empty.
  EXPECT_EQ(resolve_interface_path("/x", [](std::string_view) { return false; }), std::nullopt);
}

// The files of one real interface build: without mixing, two of them shared
// one of the eight slots under every seed and the generator never finished.
TEST(EmbeddedTable, SlotSearchSeparatesPathsAlikeInTheirLowBits) {
  // Each seed puts the three paths into eight slots, and a seed is useful only if all three slots
  // differ. Evenly spread hashes manage that with probability 8*7*6/512, about 0.66, or some 42 of
  // 64 seeds; requiring more than 16 leaves wide room while still catching a hash that keeps paths
  // together.
  const std::string_view paths[] = {"/assets/index-B63CP9qE.js", "/assets/index-BfD_sc3y.css", "/index.html"};
  int separating = 0;
  for (std::uint64_t seed = 0; seed < 64; ++seed) {
    std::set<std::uint64_t> slots;
    for (auto path : paths) slots.insert(path_hash(seed, path) % 8);
    if (slots.size() == 3) ++separating;
  }
  EXPECT_GT(separating, 16);
}

// Counts files by type while checking that each listed path can be found and unpacks to its
// recorded size. A file that compression does not shrink fails too.
TEST(EmbeddedInterface, HoldsOnePageOneStylesheetOneScript) {
  const auto& files = interface_files();
  int html = 0, css = 0, js = 0;
  for (auto path : files.paths()) {
    const auto* file = files.find(path);
    ASSERT_NE(file, nullptr) << path;
    auto body = files.content(path);
    ASSERT_TRUE(body) << path;
    EXPECT_EQ(body->size(), file->size);
    EXPECT_LT(file->compressed.size(), file->size) << path;
    html += file->mime == "text/html";
    css += file->mime == "text/css";
    js += file->mime == "text/javascript";
  }
  EXPECT_EQ(html, 1);
  EXPECT_EQ(css, 1);
  EXPECT_EQ(js, 1);
  // Lookup in the table is exact; the fallbacks belong to path resolution, so a near miss finds
  // nothing.
  EXPECT_EQ(files.find("/index.htm"), nullptr);
  EXPECT_EQ(files.content("/no-such-file"), std::nullopt);
}

TEST(EmbeddedInterface, PageScriptHashMatchesTheBundle) {
  const auto& files = interface_files();
  auto page = files.content("/index.html");
  ASSERT_TRUE(page);
  EXPECT_NE(page->find("<html lang=\"zh-CN\">"), std::string::npos);
  EXPECT_NE(page->find("<div id=\"app\"></div>"), std::string::npos);
  auto script_path = script_path_of(*page);
  auto script = files.content(script_path);
  ASSERT_TRUE(script) << script_path;
  // The hash is taken over the unpacked script, the bytes a browser would check, and must be the
  // page's only source. The script itself carries none.
  EXPECT_EQ(files.csp_sources("/index.html"), "'sha256-" + sha256_base64(*script) + "'");
  EXPECT_EQ(files.csp_sources(script_path), "");

  // The embedded bytes are the interface build's own output.
  auto binary = std::filesystem::path(std::getenv("QUENDARI_BINARY"));
  // The first parent_path drops the file name and the next two drop directories: /r/build/bin/app
  // leads to /r/ui-dist.
  auto dist = binary.parent_path().parent_path().parent_path() / "ui-dist";
  // The leading slash is cut off because joining an absolute path would replace the dist folder.
  std::ifstream in(dist / script_path.substr(1), std::ios::binary);
  ASSERT_TRUE(in) << dist;
  std::stringstream disk;
  disk << in.rdbuf();
  EXPECT_EQ(disk.str(), *script);
}

TEST(EmbeddedInterface, ResolverServesThePageWithItsPolicyForUnknownPaths) {
  auto resolve = make_interface_resolver("quendari://localhost");
  auto page = resolve("/some/route/of/the/interface");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->content_type, "text/html");
  EXPECT_EQ(page->body, *interface_files().content("/index.html"));
  auto policy = header(*page, "Content-Security-Policy");
  EXPECT_EQ(policy, page_policy("quendari://localhost", interface_files().csp_sources("/index.html")));
  EXPECT_NE(policy.find("'sha256-"), std::string::npos);

  // An empty path resolves to the same page.
  EXPECT_EQ(resolve("")->body, page->body);
  auto script = resolve(script_path_of(page->body));
  ASSERT_TRUE(script);
  EXPECT_EQ(script->content_type, "text/javascript");
  // The policy header is added to HTML alone, so a script comes without headers.
  EXPECT_TRUE(script->headers.empty());
}

}  // namespace
}  // namespace quendari::app
