/*
 * Tests the JPEG marker walk directly and the background commands through the dispatcher, on real
 * files in a temporary folder. `jpeg` builds tiny pictures with a chosen size and frame type, and
 * `store` places files with a chosen size and age. Together they let the tests fill the folder to
 * exact byte counts and predict which files an import removes.
 */
#include "themes/page_backgrounds.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "core/digest_hex.hpp"
#include "tests/fakes/commands/command_call.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/temp_dir.hpp"
#include "themes/jpeg_frame.hpp"
#include "themes/theme_library.hpp"

namespace quendari::themes {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Takes ints so that values such as 0xFF can be listed without a narrowing error.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// A JPEG of `width` x `height` with the frame header `sof`, after an APP0
// segment and fill bytes, followed by a scan; `tag` changes its digest.
std::string jpeg(int width, int height, int sof = 0xC0, const std::string& tag = "") {
  // The APP0 length of 4 covers itself and the two letters; the next 0xFF is a fill byte. The
  // frame length 0x0B is 11: 2 for itself, 1 precision, 2 height, 2 width, 1 component count and 3
  // for that component. Height comes before width.
  std::string out = bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 'J', 'F', 0xFF, 0xFF, sof, 0x00, 0x0B, 0x08,
                           height >> 8, height & 0xFF, width >> 8, width & 0xFF, 0x01, 0x01, 0x11, 0x00});
  // The tag sits after the scan marker, where the walk has already ended, so it changes the digest
  // and the size but not the frame found.
  out += bytes({0xFF, 0xDA, 0x00, 0x02}) + tag + bytes({0xFF, 0xD9});
  return out;
}

std::string data_url(const std::string& picture) { return "data:image/jpeg;base64," + base64_encode(picture); }

TEST(JpegFrame, WalksTheMarkers) {
  auto frame = jpeg_frame(jpeg(1600, 1200, 0xC2));
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 1600);
  EXPECT_EQ(frame->height, 1200);
  // Two markers without a length come first, then a frame header of the minimum length 8 that ends
  // exactly at the last byte.
  EXPECT_TRUE(jpeg_frame(bytes({0xFF, 0xD8, 0xFF, 0xD0, 0xFF, 0x01, 0xFF, 0xC1, 0x00, 0x08, 8, 0, 2, 0, 3, 1})));
  // Several rows carry a well-formed frame header behind the fault, so a walk that skipped over
  // the fault would wrongly find a size.
  struct Case {
    const char* name;
    std::string data;
  } refused[] = {
      {"SOF3 only", jpeg(10, 10, 0xC3)},
      {"scan first", bytes({0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xC0, 0x00, 0x08, 8, 0, 1, 0, 1, 1})},
      {"fewer than 7 bytes", bytes({0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x08})},
      {"length 1", bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, 0xFF, 0xC0, 0x00, 0x08, 8, 0, 1, 0, 1, 1})},
      {"segment past the end", bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x40, 0x00, 0, 0, 0, 0})},
      {"no start of image", bytes({0xFF, 0xD9, 0xFF, 0xC0, 0x00, 0x08, 8, 0, 1, 0, 1, 1})},
      {"frame header too short", bytes({0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x07, 8, 0, 1, 0, 1})},
      {"end while skipping fill", bytes({0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
  };
  for (const auto& c : refused) EXPECT_FALSE(jpeg_frame(c.data)) << c.name;
}

class BackgroundTest : public ::testing::Test {
 protected:
  BackgroundTest() { fixture.state->data_dir = data.path(); }
  Result<nlohmann::ordered_json> import(const std::string& image, json keep = json::array()) {
    return fixture.call("theme_background_import", {{"image", image}, {"keepAssets", std::move(keep)}});
  }
  fs::path folder() const { return backgrounds_folder(data.path()); }
  // A stored picture of `size` bytes, last changed `age` seconds ago.
  std::string store(char fill, std::uint64_t size, int age, const std::string& suffix = ".jpg") {
    // The name follows from the fill character and size, so two pictures in one test must differ
    // in at least one of them.
    const std::string content(size, fill);
    const std::string id = "bg-" + sha256_hex(content);
    fakes::write_file(folder() / (id + suffix), content);
    // Fixed times make the order of removal independent of how fast or in which order the files
    // were written.
    struct timespec times[2] = {{1700000000 - age, 0}, {1700000000 - age, 0}};
    ::utimensat(AT_FDCWD, (folder() / (id + suffix)).c_str(), times, 0);
    return id;
  }
  // Declared before the fixture and so destroyed after it: the state that points into this folder
  // goes first.
  fakes::TempDir data;
  fakes::CommandFixture fixture;
};

TEST_F(BackgroundTest, RefusesWhatIsNoSmallJpeg) {
  const std::string tiny = jpeg(10, 10);
  EXPECT_EQ(import("data:image/png;base64," + base64_encode(tiny)).error(), "背景图片须先转换为 JPEG");
  // The prefix is compared exactly, so upper case is refused.
  EXPECT_EQ(import("DATA:IMAGE/JPEG;BASE64," + base64_encode(tiny)).error(), "背景图片须先转换为 JPEG");
  json eleven = json::array();
  // None of these entries is a valid identifier, yet eleven are too many: the list is counted
  // before its entries are examined.
  for (int i = 0; i < 11; ++i) eleven.push_back("x");
  EXPECT_EQ(import(data_url(tiny), eleven).error(), "背景图片过大，请选择较小图片。");
  // The text is measured before it is decoded: 360,001 characters are too many even when they decode to nothing.
  EXPECT_EQ(import("data:image/jpeg;base64," + std::string(360001, '!')).error(), "背景图片过大，请选择较小图片。");
  // Exactly at the limit, so the text passes the length check and fails in decoding instead.
  EXPECT_EQ(import("data:image/jpeg;base64," + std::string(360000, '!')).error(), "背景图片数据无效");
  std::string broken = base64_encode(tiny);
  // Only canonical base64 is accepted: neither a line break inside nor, below, a surplus padding
  // sign.
  broken.insert(8, "\n");
  EXPECT_EQ(import("data:image/jpeg;base64," + broken).error(), "背景图片数据无效");
  EXPECT_EQ(import("data:image/jpeg;base64," + base64_encode(tiny) + "=").error(), "背景图片数据无效");
  EXPECT_EQ(import(data_url(jpeg(10, 10, 0xC3))).error(), "背景 JPEG 格式无效");
  const std::string size_text = "背景图片最多 1600×1200 像素、256 KB，请重新选择。";
  EXPECT_EQ(import(data_url(jpeg(1601, 1))).error(), size_text);
  EXPECT_EQ(import(data_url(jpeg(1, 1201))).error(), size_text);
  EXPECT_EQ(import(data_url(jpeg(10, 0))).error(), size_text);
  // Pads the picture to 262145 bytes, one over the limit. Its base64 text has 349528 characters,
  // below the text limit, so the refusal comes from the decoded size.
  EXPECT_EQ(import(data_url(jpeg(10, 10, 0xC0, std::string(262145 - jpeg(10, 10).size(), 'x')))).error(), size_text);
  // Every refusal above comes before the folder is created.
  EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(BackgroundTest, StoresOncePerPictureAndGivesItBack) {
  // Both sides at their largest allowed value.
  const std::string picture = jpeg(1600, 1200, 0xC2);
  auto first = import(data_url(picture));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, "bg-" + sha256_hex(picture));
  struct stat before {};
  ASSERT_EQ(::stat((folder() / (first->get<std::string>() + ".jpg")).c_str(), &before), 0);
  // The second import finds the stored file and returns early; the inode comparison below would
  // show a replacement.
  EXPECT_EQ(*import(data_url(picture)), *first);
  struct stat after {};
  ::stat((folder() / (first->get<std::string>() + ".jpg")).c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);  // not written again

  EXPECT_EQ(*fixture.call("theme_background_image", {{"id", *first}}), data_url(picture));
}

TEST_F(BackgroundTest, MakesRoomByRemovingTheOldestUnreferencedPictures) {
  // A quarter of the limit, 16777216 bytes. Three such pictures, the 10-byte one and the notes
  // file add up to the limit plus 50 bytes.
  const std::uint64_t chunk = kBackgroundFolderLimit / 4;
  const std::string oldest = store('a', 10, 400);
  const std::string by_library = store('b', chunk, 500);
  const std::string kept = store('c', chunk, 600);
  const std::string no_extension = store('d', chunk, 100, "");
  fakes::write_file(folder() / "notes.txt", std::string(chunk - 10 + 50, 'n'));  // counted, never removed
  json theme = json::parse(R"({"schemaVersion":1,"id":"pic","name":"图","author":"","radius":8,
    "colors":{"background":"#ffffff","surface":"#ffffff","sidebar":"#ffffff","text":"#000000","muted":"#333333",
              "accent":"#000000","onAccent":"#ffffff","border":"#cccccc"},
    "backgrounds":{"home":{"image":"","overlay":0.8,"blur":0}}})");
  // Set after parsing because the identifier is a digest known only at run time.
  theme["backgrounds"]["home"]["image"] = by_library;
  ASSERT_TRUE(save_theme_library(data.path(), Library{"pic", {theme}}));

  // The picture being imported is the oldest file of all, yet it stays.
  const std::string picture = jpeg(10, 10);
  // Stored under the very name the import will compute, so only the new identifier in the keep set
  // protects it.
  fakes::write_file(folder() / ("bg-" + sha256_hex(picture) + ".jpg"), picture);
  struct timespec ancient[2] = {{1000, 0}, {1000, 0}};
  ::utimensat(AT_FDCWD, (folder() / ("bg-" + sha256_hex(picture) + ".jpg")).c_str(), ancient, 0);

  // The invalid entry is ignored, not refused. The 28-byte picture counts twice, as a stored file
  // and as the new one, so the folder is 106 bytes over. Removing the 10-byte file leaves 96, so
  // the next oldest unreferenced file goes too.
  auto stored = import(data_url(picture), json::array({kept, "not-an-id"}));
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_FALSE(fs::exists(folder() / (oldest + ".jpg")));
  EXPECT_FALSE(fs::exists(folder() / no_extension));
  EXPECT_TRUE(fs::exists(folder() / (by_library + ".jpg")));
  EXPECT_TRUE(fs::exists(folder() / (kept + ".jpg")));
  EXPECT_TRUE(fs::exists(folder() / "notes.txt"));
  EXPECT_TRUE(fs::exists(folder() / (stored->get<std::string>() + ".jpg")));
}

TEST_F(BackgroundTest, AFolderFullOfReferencedPicturesIsFull) {
  // Two halves fill the folder exactly, so even 28 more bytes do not fit, and both files are on
  // the keep list.
  const std::uint64_t half = kBackgroundFolderLimit / 2;
  const std::string a = store('a', half, 20);
  const std::string b = store('b', half, 10);
  auto refused = import(data_url(jpeg(10, 10)), json::array({a, b}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "背景素材空间已满，请先移除不再使用的自定义主题。");
  EXPECT_TRUE(fs::exists(folder() / (a + ".jpg")));
}

TEST_F(BackgroundTest, ImagesThatAreNotThereOrNotPictures) {
  // Has the form of a valid identifier, so the calls get past that check and reach the file.
  const std::string id = "bg-" + std::string(64, 'a');
  EXPECT_EQ(fixture.call("theme_background_image", {{"id", id}}).error(), "背景图片已丢失，请重新上传。");
  EXPECT_EQ(fixture.call("theme_background_image", {{"id", "bg-abc"}}).error(), "背景素材标识无效");
  // One byte over the limit is reported as an invalid cache, not as a lost picture.
  fakes::write_file(folder() / (id + ".jpg"), std::string(262145, 'x'));
  EXPECT_EQ(fixture.call("theme_background_image", {{"id", id}}).error(), "背景图片缓存无效");
  fs::remove(folder() / (id + ".jpg"));
  fakes::write_file(data / "secret.jpg", "secret");
  // The link leads to an existing file, so following it would return content instead of this
  // error.
  fs::create_symlink(data / "secret.jpg", folder() / (id + ".jpg"));
  EXPECT_EQ(fixture.call("theme_background_image", {{"id", id}}).error(), "背景图片已丢失，请重新上传。");
  fs::remove(folder() / (id + ".jpg"));
  fs::create_directory(folder() / (id + ".jpg"));
  EXPECT_EQ(fixture.call("theme_background_image", {{"id", id}}).error(), "背景图片已丢失，请重新上传。");
}

TEST_F(BackgroundTest, ALinkNamedLikeThePictureIsReplacedNotFollowed) {
  const std::string picture = jpeg(20, 20);
  const fs::path target = folder() / ("bg-" + sha256_hex(picture) + ".jpg");
  fakes::write_file(data / "elsewhere.jpg", "not ours");
  fs::create_directories(folder());
  // The link has the picture's own name but is no regular file, so the import must not take it for
  // the stored picture.
  fs::create_symlink(data / "elsewhere.jpg", target);
  auto stored = import(data_url(picture));
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(fakes::read_file(target), picture);
  // Shows that the write replaced the link itself and did not go through it.
  EXPECT_EQ(fakes::read_file(data / "elsewhere.jpg"), "not ours");
}

}  // namespace
}  // namespace quendari::themes
