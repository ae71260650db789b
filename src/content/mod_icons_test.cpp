/*
 * Checks the icon address filter, the image type detection and both icon commands. The first two
 * are tables of inputs with expected answers. The commands run against a fake server, a temporary
 * data folder and a fixed clock, with cache files written in advance at chosen ages, so that
 * freshness, fallback, size limits and pruning can be seen in the answer, the requests made and
 * the files left.
 */
#include "content/mod_icons.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "core/base64.hpp"
#include "content/content_test_support.hpp"
#include "content/modrinth_test_support.hpp"
#include "platform/headless_app.hpp"
#include "tests/fakes/fixed_clock.hpp"

namespace quendari::content {
namespace {

using fakes::FixedClock;

using nlohmann::json;
using testing::folder_names;
using testing::write_file;
using Names = std::vector<std::string>;
namespace fs = std::filesystem;

// Builds just enough of a PNG for the type check: signature, IHDR length and type, then the two
// dimensions. The explicit lengths keep the zero bytes, at which a plain C string would end.
std::string png_header(std::uint32_t width, std::uint32_t height) {
  std::string bytes = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\x0dIHDR", 8);
  // Most significant byte first, as PNG stores numbers; 2049 becomes 00 00 08 01.
  for (std::uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((v >> shift) & 0xFF);
  }
  return bytes + "rest";
}

TEST(ModIconSources, FilterAndCheck) {
  // Equal addresses, to show that the limit applies before duplicates are removed.
  std::vector<std::string> seventeen(17, "https://cdn.modrinth.com/a.png");
  EXPECT_EQ(filter_icon_sources(seventeen), fail("一次最多读取 16 个模组图标"));
  std::vector<std::string> sources;
  for (int i = 0; i < 11; ++i) sources.push_back(fmt::format("https://cdn.modrinth.com/data/{}/icon.png", i));
  sources.push_back(sources[0]);
  sources.push_back(sources[4]);
  sources.push_back(sources[10]);
  sources.push_back("http://cdn.modrinth.com/data/x/icon.png");
  sources.push_back("http://cdn.modrinth.com/data/y/icon.png");
  // 11 distinct, 3 repeated and 2 plain http addresses sit exactly at the limit, and only the 11
  // survive.
  ASSERT_EQ(sources.size(), 16u);
  auto kept = filter_icon_sources(sources);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->size(), 11u);

  struct Case {
    std::string address;
    bool ok;
  };
  // The two long addresses straddle the length limit: the prefix is 25 characters, so they come to
  // 2048 and 2049.
  const Case cases[] = {
      {"https://cdn.modrinth.com/data/a/icon.png?v=2", true},
      {"https://cdn.modrinth.com:443/data/a/icon.png", true},
      {"https://cdn.modrinth.com:8443/data/a/icon.png", false},
      {"https://cdn.modrinth.com/data/a/icon.png#x", false},
      {"https://user@cdn.modrinth.com/data/a/icon.png", false},
      {"https://user:pw@cdn.modrinth.com/a.png", false},
      {"https://evil.cdn.modrinth.com/a.png", false},
      {"https://api.modrinth.com/a.png", false},
      {"https://cdn.modrinth.com/" + std::string(2048 - 25, 'a'), true},
      {"https://cdn.modrinth.com/" + std::string(2048 - 24, 'a'), false},
      {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(check_icon_source(c.address), c.ok) << c.address;
}

TEST(ModIconSniff, Table) {
  struct Case {
    std::string bytes;
    std::optional<std::string> mime;
  };
  // The refused SVGs each carry one forbidden thing or lack a valid form. The "python" case shows
  // that "on" inside a word is no event attribute.
  const Case cases[] = {
      {png_header(2048, 2048), "image/png"},
      {png_header(2049, 16), std::nullopt},
      {png_header(0, 16), std::nullopt},
      {"\xFF\xD8\xFF", "image/jpeg"},
      {"GIF89a", "image/gif"},
      {std::string("RIFF\0\0\0\0WEBPVP8 ", 16), "image/webp"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF  <SVG viewBox=\"0 0 1 1\"><rect width=\"1\" height=\"1\"/></svg>", "image/svg+xml"},
      {"<?xml version=\"1.0\"?><svg><circle r=\"1\"/></svg>", "image/svg+xml"},
      {"<svg onload=\"alert(1)\"></svg>", std::nullopt},
      {"<svg><g ONCLICK =x></g></svg>", std::nullopt},
      {"<svg><style>rect{}</style></svg>", std::nullopt},
      {"<svg><a xlink:href=\"x\"/></svg>", std::nullopt},
      {"<?xml version=\"1.0\"?><!DOCTYPE svg><svg></svg>", std::nullopt},
      {"<svg><rect fill=\"url(#g)\"/></svg>", std::nullopt},
      {"<?xml version=\"1.0\"?><html></html>", std::nullopt},
      {"<svg>\xff</svg>", std::nullopt},
      {"<svg><text>python</text></svg>", "image/svg+xml"},
  };
  for (const auto& c : cases) EXPECT_EQ(sniff_icon_image(c.bytes), c.mime) << c.bytes;
}

class ModIconRefresh : public testing::ModrinthTest {
 protected:
  // The overrides lead requests for the real host to the fake server.
  ModIconRefresh() {
    state->data_dir = dir / "data";
    state->net_overrides = server.overrides();
    state->clock = clock;
  }
  Result<json> call(const char* command, const std::vector<std::string>& sources) {
    state::AppContext ctx{app, state};
    auto answer = std::string_view(command) == "cached" ? mod_icons_cached_command(ctx, json{{"sources", sources}})
                                                        : mod_icons_refresh_command(ctx, json{{"sources", sources}});
    if (!answer) return fail(answer.error());
    // The round trip through text turns the ordered answer into plain `json`, which the tests can
    // compare.
    return json::parse(answer->dump());
  }
  // Stores an entry under the file name of `address`; a different `url` makes a file whose content
  // belongs to another address. The bytes must be a recognised image, as the type is dereferenced
  // unchecked.
  void cache(const std::string& address, const std::string& bytes, std::uint64_t checked_at,
             const std::string& url = "") {
    Cached c{url.empty() ? address : url, *sniff_icon_image(bytes), checked_at, base64_encode(bytes)};
    write_file(icon_cache_path(state->data_dir, address), write_cached_icon(c));
  }
  std::size_t cdn_requests() const {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.host == "cdn.modrinth.com";
    return n;
  }
  static std::string url_for(const std::string& mime, const std::string& bytes) {
    return "data:" + mime + ";base64," + base64_encode(bytes);
  }

  fakes::TempDir dir;
  std::shared_ptr<state::AppState> state = std::make_shared<state::AppState>();
  std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>(1'800'000'000);
  platform::HeadlessApp app;
  // Must equal the clock's start value, since the ages of cache entries are counted back from it.
  const std::uint64_t now = 1'800'000'000;
  const std::uint64_t day = 86'400;
};

// Freshness lasts 1209600 seconds, which is 14 days, so entries of 13 and 15 days fall on either
// side.
TEST_F(ModIconRefresh, FreshnessAndStaleFallback) {
  const std::string fresh = "https://cdn.modrinth.com/fresh.png";
  const std::string stale = "https://cdn.modrinth.com/stale.png";
  const std::string failing = "https://cdn.modrinth.com/failing.png";
  const std::string fetched = "https://cdn.modrinth.com/new.png";
  cache(fresh, png_header(8, 8), now - 13 * day);
  cache(stale, png_header(9, 9), now - 15 * day);
  cache(failing, png_header(10, 10), now - 15 * day);
  server.route("cdn.modrinth.com", "/stale.png", {.body = png_header(16, 16)});
  server.route("cdn.modrinth.com", "/new.png", {.body = "GIF89a!"});
  fakes::Route gone;
  gone.status = 404;
  server.route("cdn.modrinth.com", "/failing.png", gone);

  // The last address has neither a route nor a cache entry, so it is missing from the answer: five
  // asked, four returned.
  auto answer = call("refresh", {fresh, stale, failing, fetched, "https://cdn.modrinth.com/none.png"});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  std::map<std::string, std::string> images;
  // Collected by address, because the workers finish in no fixed order.
  for (const auto& entry : *answer) images[entry["url"]] = entry["image"];
  EXPECT_EQ(images.size(), 4u);
  EXPECT_EQ(images[fresh], url_for("image/png", png_header(8, 8)));
  EXPECT_EQ(images[stale], url_for("image/png", png_header(16, 16)));
  EXPECT_EQ(images[failing], url_for("image/png", png_header(10, 10)));
  EXPECT_EQ(images[fetched], url_for("image/gif", "GIF89a!"));
  // A fresh entry must be answered without any request.
  EXPECT_EQ(server.count("/fresh.png"), 0u);
  EXPECT_EQ(read_cached_icon(state->data_dir, fetched)->checked_at, now);
  for (const auto& r : server.requests()) EXPECT_EQ(r.header("User-Agent"), "Quendari/0.6.22");

  // The failed address still comes back with its 15-day-old image, as the cached command ignores
  // age. Here the order is that of the request, so the whole text can be compared.
  auto cached = call("cached", {fetched, failing});
  ASSERT_TRUE(cached.has_value());
  EXPECT_EQ(cached->dump(), json::array({{{"image", url_for("image/gif", "GIF89a!")}, {"url", fetched}},
                                         {{"image", url_for("image/png", png_header(10, 10))}, {"url", failing}}})
                                .dump());
}

TEST_F(ModIconRefresh, UnusableCacheFilesAndBodies) {
  const std::string other = "https://cdn.modrinth.com/other.png";
  // The file sits where `other` is looked up but names another address, so it must count as not
  // cached.
  cache(other, png_header(8, 8), now, "https://cdn.modrinth.com/edited.png");
  EXPECT_EQ(read_cached_icon(state->data_dir, other), std::nullopt);
  EXPECT_EQ(call("cached", {other})->dump(), "[]");

  fakes::Route endless;
  // One byte over the limit of 262144, the six signature bytes included.
  endless.body = std::string("GIF89a") + std::string(262'145 - 6, 'x');
  // Sent in chunks, so that no length is announced and the limit has to be found while reading.
  endless.chunked = true;
  server.route("cdn.modrinth.com", "/big.gif", endless);
  fakes::Route just_fits = endless;
  // Exactly 262144 bytes, which must still be accepted.
  just_fits.body.pop_back();
  server.route("cdn.modrinth.com", "/fits.gif", just_fits);
  auto answer = call("refresh", {"https://cdn.modrinth.com/big.gif", "https://cdn.modrinth.com/fits.gif"});
  ASSERT_TRUE(answer.has_value());
  ASSERT_EQ(answer->size(), 1u);
  EXPECT_EQ((*answer)[0]["url"], "https://cdn.modrinth.com/fits.gif");
}

// Five files of 12 MiB make 60 MiB; deleting the oldest leaves 48 MiB, which is exactly the limit
// and so is kept.
TEST_F(ModIconRefresh, PruneKeepsJsonFilesUnder48MiB) {
  const fs::path folder = state->data_dir / "cache" / "mod-icons";
  for (int i = 0; i < 5; ++i) {
    auto path = folder / fmt::format("{}.json", i);
    write_file(path, std::string(12 * 1024 * 1024, 'j'));
    // Sets only the modification time, one second apart, so that "0.json" is clearly the oldest.
    const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000 + i, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
  // Doesn't end in ".json", so pruning must leave it alone.
  write_file(folder / "keep.png", std::string(1024, 'p'));
  // No sources means no workers and no requests, yet the pruning still runs.
  auto answer = call("refresh", {});
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(folder_names(folder), (Names{"1.json", "2.json", "3.json", "4.json", "keep.png"}));
}

}  // namespace
}  // namespace quendari::content
