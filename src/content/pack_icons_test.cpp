/*
 * Runs the pack icon command against packs written into a test instance and identifies each
 * thumbnail by its red value. Every generated icon has a single colour, so that value survives
 * shrinking and tells which source file was chosen. The fixture sends requests through the public
 * command and decodes the returned data URL; the cache tests also edit files and timestamps on
 * disk between calls. Pruning and archive name choice are tested directly as well.
 */
#include "content/pack_icons.hpp"

#include <fcntl.h>
#include <spng.h>
#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <nlohmann/json.hpp>

#include "content/content_test_support.hpp"
#include "content/jar_icons.hpp"
#include "content/preview_images.hpp"
#include "platform/headless_app.hpp"

namespace quendari::content {
namespace {

using nlohmann::json;
using testing::ContentInstance;
using testing::folder_names;
using testing::write_file;
namespace fs = std::filesystem;

// A PNG of one colour; its thumbnail is the same colour at most 64 pixels wide.
std::string solid_png(std::uint32_t width, std::uint32_t height, std::uint8_t red) {
  // Four zeroed bytes per pixel; the loop sets red and full opacity, leaving green and blue at 0.
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = red;
    rgba[i + 3] = 255;
  }
  return *encode_preview_png(width, height, rgba);
}

// The red value of the thumbnail in a data URL, or -1 for none.
int red_of(const json& image) {
  // Negative results tell the failing stage apart and cannot collide with a red value of 0 to 255:
  // -1 no string, -2 wrong prefix, -3 no valid PNG within 64 pixels a side. The fixture adds -4
  // for a failed command.
  if (!image.is_string()) return -1;
  std::string url = image;
  const std::string prefix = "data:image/png;base64,";
  if (!url.starts_with(prefix)) return -2;
  std::string b64 = url.substr(prefix.size());
  std::string bytes(b64.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                          reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
  bytes.resize(static_cast<std::size_t>(n));
  // EVP_DecodeBlock counts padding as decoded zero bytes, so one byte is dropped for each '='. For
  // "QQ==" it reports 3 bytes, and removing two leaves the single real one.
  while (!b64.empty() && b64.back() == '=') {
    b64.pop_back();
    bytes.pop_back();
  }
  auto image_data = validate_preview_png(bytes, 64, 1048576);
  if (!image_data) return -3;
  return image_data->rgba[0];
}

class PackIcons : public ::testing::Test {
 protected:
  ContentInstance inst;
  platform::HeadlessApp app;
  fs::path packs() const { return inst.game_dir() / "resourcepacks"; }
  fs::path cache() const { return inst.state->data_dir / "cache" / "pack-icons"; }

  Result<json> call(const std::vector<std::string>& names, const std::string& kind = "resources") {
    state::AppContext ctx{app, inst.state};
    auto answer = pack_icons_command(ctx, json{{"id", "inst"}, {"kind", kind}, {"names", names}});
    if (!answer) return fail(answer.error());
    // The command builds ordered JSON while the tests compare plain JSON, so the answer is
    // converted through its text.
    return json::parse(answer->dump());
  }
  int red(const std::string& name) {
    auto answer = call({name});
    EXPECT_TRUE(answer.has_value());
    return answer ? red_of((*answer)[0]["image"]) : -4;
  }
};

TEST_F(PackIcons, ArgumentsAndNames) {
  EXPECT_EQ(call({}, "mods"), fail("此分类不提供资源包图标"));
  EXPECT_EQ(call(std::vector<std::string>(9, "x")), fail("每次最多读取 8 个内容图标"));
  EXPECT_EQ(call({})->dump(), "[]");
  write_file(packs() / "Good" / "pack.png", solid_png(16, 16, 10));
  // After the valid name come a slash, a backslash, an empty name, 241 bytes (one over the limit)
  // and a well-formed name with no file. Each loses only its own image.
  auto answer = call({"Good", "a/b", "a\\b", "", std::string(241, 'x'), "missing.zip"});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  ASSERT_EQ(answer->size(), 6u);
  EXPECT_EQ((*answer)[0]["name"], "Good");
  EXPECT_EQ(red_of((*answer)[0]["image"]), 10);
  for (std::size_t i = 1; i < 6; ++i) EXPECT_TRUE((*answer)[i]["image"].is_null()) << i;
  EXPECT_EQ((*answer)[0].begin().key(), "image");
}

TEST_F(PackIcons, FolderCandidates) {
  write_file(packs() / "Both" / "pack.png", solid_png(16, 16, 1));
  write_file(packs() / "Both" / "icon.png", solid_png(16, 16, 2));
  // A pack.png over 2 MiB falls back to icon.png.
  write_file(packs() / "Large" / "pack.png", std::string(2'097'153, 'x'));
  write_file(packs() / "Large" / "icon.png", solid_png(16, 16, 3));
  // Name and size are acceptable, so the file is picked, but it fails the PNG signature check and
  // gives no image.
  write_file(packs() / "Jpeg" / "pack.png", "\xff\xd8\xff\xe0 a jpeg");
  // Scaled by 64 / 200, this becomes 64 × 32, within the limit that the decoding helper enforces.
  write_file(packs() / "Shader" / "shaders" / "pack.png", solid_png(200, 100, 4));
  EXPECT_EQ(red("Both"), 1);
  EXPECT_EQ(red("Large"), 3);
  EXPECT_EQ(red("Jpeg"), -1);
  EXPECT_EQ(red("Shader"), 4);
}

TEST_F(PackIcons, APaletteIconIsThumbnailed) {
  // A 100 × 100 palette picture of one entry, red 200, written by libspng.
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{100, 100, 8, SPNG_COLOR_TYPE_INDEXED, 0, 0, 0};
  spng_set_ihdr(ctx, &ihdr);
  spng_plte plte{};
  plte.n_entries = 1;
  plte.entries[0] = {200, 0, 0, 0};
  spng_set_plte(ctx, &plte);
  // Every pixel uses palette index 0, so a red of 200 in the thumbnail proves that the palette was
  // resolved to colours.
  std::vector<std::uint8_t> indices(100 * 100, 0);
  ASSERT_EQ(spng_encode_image(ctx, indices.data(), indices.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
  std::size_t length = 0;
  int error = 0;
  // The encoded buffer now belongs to the caller, so it is freed separately from the context.
  void* buffer = spng_get_png_buffer(ctx, &length, &error);
  write_file(packs() / "Palette" / "pack.png", std::string(static_cast<const char*>(buffer), length));
  std::free(buffer);
  spng_ctx_free(ctx);
  EXPECT_EQ(red("Palette"), 200);
}

TEST_F(PackIcons, ArchiveEntries) {
  fs::create_directories(packs());
  // Here icon.png wins because it is stored first; in a folder pack.png would be preferred.
  fakes::write_zip(packs() / "first.zip", {{"icon.png", solid_png(8, 8, 5)}, {"pack.png", solid_png(8, 8, 6)}});
  // Covers a name in upper case and one wrapping folder, and needs the original spelling to read
  // the entry.
  fakes::write_zip(packs() / "nested.zip", {{"MyPack/pack.mcmeta", "{}"}, {"MyPack/PACK.PNG", solid_png(8, 8, 7)}});
  fakes::write_zip(packs() / "deep.zip", {{"a/b/pack.png", solid_png(8, 8, 8)}});
  // 1025 pixels is one over the side limit for source icons.
  fakes::write_zip(packs() / "wide.zip", {{"pack.png", solid_png(1025, 1, 9)}});
  EXPECT_EQ(red("first.zip"), 5);
  EXPECT_EQ(red("nested.zip"), 7);
  EXPECT_EQ(red("deep.zip"), -1);
  EXPECT_EQ(red("wide.zip"), -1);
  // 236 + 9 characters make 245, over the 239 accepted for an entry name, so the later icon.png is
  // returned.
  EXPECT_EQ(archive_icon_entry({std::string(236, 'x') + "/pack.png", "icon.png"}), "icon.png");
}

TEST_F(PackIcons, ThumbnailsAreCachedByKeyAndPruned) {
  write_file(packs() / "P" / "pack.png", solid_png(300, 300, 11));
  EXPECT_EQ(red("P"), 11);
  auto cached = folder_names(cache());
  ASSERT_EQ(cached.size(), 1u);
  // 64 hex digits and the four characters of ".png".
  EXPECT_EQ(cached[0].size(), 64u + 4u);
  // The cached thumbnail is answered without reading the pack again.
  write_file(cache() / cached[0], solid_png(4, 4, 12));
  EXPECT_EQ(red("P"), 12);
  // Touching pack.png changes the key: a fresh thumbnail.
  const timespec times[2] = {{0, UTIME_OMIT}, {1'800'000'000, 0}};
  // Only the icon's time changes, not the folder's, so the new key comes from hashing the
  // candidate files.
  ASSERT_EQ(::utimensat(AT_FDCWD, (packs() / "P" / "pack.png").c_str(), times, 0), 0);
  EXPECT_EQ(red("P"), 11);
  // The thumbnail under the old key is still there; two files are far below the pruning limits.
  EXPECT_EQ(folder_names(cache()).size(), 2u);

  // A pack last changed before 1970 gets no picture.
  const timespec old_times[2] = {{0, UTIME_OMIT}, {-10, 0}};
  // This time the folder itself is dated before 1970, so no key can be made and not even a cached
  // thumbnail is used.
  ASSERT_EQ(::utimensat(AT_FDCWD, (packs() / "P").c_str(), old_times, 0), 0);
  EXPECT_EQ(red("P"), -1);
}

TEST_F(PackIcons, PruneKeepsTheNewest256) {
  fs::create_directories(cache());
  // One file over the limit. Times rise with the number, so 000.png is the oldest and the only one
  // to go.
  for (int i = 0; i < 257; ++i) {
    auto path = cache() / fmt::format("{:03}.png", i);
    write_file(path, "x");
    const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000 + i, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
  // A subfolder must neither count towards the limit nor be removed.
  fs::create_directories(cache() / "sub");
  prune_pack_icon_cache(cache());
  auto names = folder_names(cache());
  EXPECT_EQ(names.size(), 257u);  // 256 files and the folder
  EXPECT_EQ(names.front(), "001.png");
  // The byte limit applies too.
  write_file(cache() / "big.png", std::string(kPackIconCacheMaxBytes, 'b'));
  prune_pack_icon_cache(cache());
  // big.png fills the byte limit exactly, so even one extra byte is too much. It was written last
  // and sorts as newest, so all the small files go before the total fits and removal stops.
  EXPECT_EQ(folder_names(cache()), (std::vector<std::string>{"big.png", "sub"}));
}

}  // namespace
}  // namespace quendari::content
