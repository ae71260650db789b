/*
 * Runs instance_mod_icons_command against jars written into a test instance and checks which icon
 * each jar yields, how bytes become a data URL and which requests are refused. Tests first place
 * files through the fixture's instance, then ask for them by name through call(). Icons are
 * compared as whole data URLs, so the synthetic images carry differing sizes or tags.
 */
#include "content/jar_icons.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "content/content_test_support.hpp"
#include "platform/headless_app.hpp"

namespace quendari::content {
namespace {

using nlohmann::json;
using testing::ContentInstance;

// The start of a PNG whose header declares width × height, tagged so tests can
// tell icons apart.
std::string png(std::uint32_t width, std::uint32_t height, const std::string& tag) {
  // Both lengths are explicit because the second literal starts with NUL bytes; without a length
  // it would yield an empty string.
  std::string bytes = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\x0dIHDR", 8);
  for (std::uint32_t v : {width, height}) {
    // PNG stores both sides big-endian, so 1025 becomes 00 00 04 01.
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((v >> shift) & 0xFF);
  }
  // The tag starts at byte 24, right after the height, so these images hold nothing else of a real
  // PNG.
  return bytes + tag;
}

class JarIcons : public ::testing::Test {
 protected:
  ContentInstance inst;
  platform::HeadlessApp app;

  Result<json> call(const std::vector<std::string>& files) {
    state::AppContext ctx{app, inst.state};
    auto answer = instance_mod_icons_command(ctx, json{{"id", "inst"}, {"files", files}});
    if (!answer) return fail(answer.error());
    // Parsing the dump turns the ordered answer into plain json, which lets tests compare text
    // with members in sorted order.
    return json::parse(answer->dump());
  }
  // The tag of the icon answered for a single jar, or "" for none.
  std::string icon_of(const std::string& file) {
    auto answer = call({file});
    // A refusal becomes "error: ..." text, so a case that expects no icon cannot pass because the
    // call failed.
    if (!answer || answer->empty()) return answer ? "" : "error: " + answer.error();
    std::string url = (*answer)[0]["image"];
    EXPECT_EQ((*answer)[0]["file"], file);
    return url;
  }
  static std::string url_of(const std::string& bytes) { return png_data_url(bytes); }
};

TEST_F(JarIcons, CandidateOrderTable) {
  struct Case {
    std::vector<fakes::ZipEntry> entries;
    std::string expected;  // the tag whose icon is answered; "" for none
  };
  // Among sized icons 64 wins, but a present 16 pixel one is passed over when 32 is also listed.
  // The later metadata file wins, 1025 pixels or a zero side moves on to the next candidate, and
  // the last icon, 24 + 131072 bytes long, is not answered.
  const std::vector<Case> cases = {
      {{{"fabric.mod.json", R"({"icon":{"16":"s.png","64":"m.png","128":"l.png"}})"},
        {"s.png", png(16, 16, "small")}, {"m.png", png(64, 64, "medium")}, {"icon.png", png(8, 8, "fixed")}},
       "medium"},
      {{{"fabric.mod.json", R"({"icon":{"16":"s.png","32":"t.png"}})"}, {"s.png", png(16, 16, "small")},
        {"logo.png", png(8, 8, "logo")}},
       "logo"},
      {{{"fabric.mod.json", R"({"icon":"fabric.png"})"}, {"fabric.png", png(8, 8, "fabric")},
        {"META-INF/mods.toml", "logoFile = 'forge logo.png'\nlogoFile2=\"other.png\"\n"},
        {"forge logo.png", png(8, 8, "forge")}, {"other.png", png(8, 8, "other")}},
       "forge"},
      {{{"quilt.mod.json", R"({"quilt_loader":{"metadata":{"icon":"q.png"}}})"}, {"q.png", png(8, 8, "quilt")},
        {"META-INF/neoforge.mods.toml", "logoFile=\"wide.png\"\n"}, {"wide.png", png(1025, 16, "wide")},
        {"assets/icon.png", png(1024, 1024, "assets")}},
       "quilt"},
      {{{"icon.png", std::string(20, 'x')}, {"assets/icon.png", png(1, 1, "assets")}}, "assets"},
      {{{"icon.png", png(0, 5, "zero")}, {"logo.png", png(16, 16, "\x89 not checked beyond the header")}},
       "\x89 not checked beyond the header"},
      {{{"fabric.mod.json", R"({"icon":"big.png"})"}, {"big.png", png(8, 8, std::string(131072, 'b'))}}, ""},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    inst.jar("case.jar.disabled", cases[i].entries);
    std::string expected;
    for (const auto& entry : cases[i].entries) {
      // The guard is needed because every string ends with "", which would make the no-icon case
      // expect a URL.
      if (!cases[i].expected.empty() && entry.content.ends_with(cases[i].expected)) expected = url_of(entry.content);
    }
    EXPECT_EQ(icon_of("case.jar.disabled"), expected) << "case " << i;
  }
}

TEST_F(JarIcons, DataUrlIsStandardBase64WithPadding) {
  // The bits of fb ff split into 62, 63 and 60, giving "+", "/" and "8" plus one pad, so the
  // URL-safe alphabet would fail here.
  EXPECT_EQ(png_data_url("\xfb\xff"), "data:image/png;base64,+/8=");
  EXPECT_EQ(png_data_url(""), "data:image/png;base64,");
}

TEST_F(JarIcons, NamesAndFiles) {
  inst.jar("a.jar", {{"icon.png", png(4, 4, "a")}});
  inst.jar("plain.jar", {{"readme.txt", "x"}});
  testing::write_file(inst.mods() / "text.jar", "not a zip");
  std::filesystem::create_directories(inst.mods() / "dir.jar");

  // Repeated names are answered once per mention, and 24 is still within kMaxIconFiles.
  auto answer = call(std::vector<std::string>(24, "a.jar"));
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->size(), 24u);
  EXPECT_EQ(call(std::vector<std::string>(25, "a.jar")), fail("一次最多读取 24 个图标。"));

  // A jar without an icon, a file that is no zip and a directory are left out without failing the
  // others.
  auto mixed = call({"plain.jar", "text.jar", "dir.jar", "a.jar"});
  ASSERT_TRUE(mixed.has_value()) << mixed.error();
  EXPECT_EQ(mixed->dump(), json::array({{{"file", "a.jar"}, {"image", url_of(png(4, 4, "a"))}}}).dump());

  // One refused or missing name fails the whole call, even after a good one.
  EXPECT_EQ(call({"a.jar", "x:y.jar"}), fail("只允许工作目录内的相对路径。"));
  EXPECT_EQ(call({"a.jar", "gone.jar"}), fail("No such file or directory (os error 2)"));
}

}  // namespace
}  // namespace quendari::content
