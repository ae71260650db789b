/*
 * Puts dropped files through the inspection and compares the answer, or the exact refusal text,
 * with what is expected. Each test builds its own DropWorld, which supplies the drops folder, the
 * instances, the running games and the clock, so no state passes from one test to the next. An
 * accepted file yields a token, and the tests use it to look up the pending record behind the
 * answer. Time moves only when a test advances the clock, so expiry is tested without waiting.
 */
#include <sys/stat.h>

#include <chrono>
#include <map>

#include <gtest/gtest.h>

#include "formats/zip_archive.hpp"
#include "formats/zip_entry_name.hpp"
#include "import/drop_inspection.hpp"
#include "import/drop_targets.hpp"
#include "import/dropped_file_hash.hpp"
#include "import/dropped_file_open.hpp"
#include "import/instance_zip_classification.hpp"
#include "import/jar_classification.hpp"
#include "import/pack_download_url.hpp"
#include "import/pending_drops.hpp"
#include "import/drop_test_support.hpp"
#include "tests/fakes/zip_builder.hpp"

namespace quendari::import {
namespace {

using nlohmann::json;
using testing::DropWorld;

// The argument is spliced in as raw JSON, so it must be a complete array; the default gives a pack
// that lists no files.
std::string mrpack_index(const std::string& files = "[]") {
  return R"({"formatVersion":1,"game":"minecraft","name":"Cool Pack","dependencies":{"minecraft":"1.20.1","fabric-loader":"0.15.0"},"files":)" +
         files + "}";
}

TEST(DropInspect, WhatEachDroppedFileIs) {
  DropWorld world;
  // The digests have 40 and 128 hex digits, the lengths of SHA-1 and SHA-512. This single entry is
  // the one file the description counts below.
  const std::string one_file = R"([{"path":"mods/a.jar","hashes":{"sha1":")" + std::string(40, 'a') +
                               R"(","sha512":")" + std::string(128, 'b') +
                               R"("},"downloads":["https://cdn.modrinth.com/a.jar"],"fileSize":1}])";
  // Named .zip but holding a modpack index at its root, this must come out as mrpack: the content
  // decides, not the extension. The next archive is the reverse, an .mrpack without an index, and
  // is refused.
  fakes::write_zip(world.drops / "pack.zip", {{"modrinth.index.json", mrpack_index(one_file)}});
  fakes::write_zip(world.drops / "empty.mrpack", {{"overrides/a.txt", "x"}});
  // The game folder sits one level down, inside MyPack, and is still accepted.
  fakes::write_zip(world.drops / "game.zip", {{"MyPack/versions/x/x.json", "{}"}, {"MyPack/mods/a.jar", "j"}});
  // The version record lies directly in versions instead of in a folder of its own, so this does
  // not count as a complete instance.
  fakes::write_zip(world.drops / "flat.zip", {{"versions/1.20.1.json", "{}"}});
  fakes::write_file(world.drops / "nothing.zip", fakes::build_zip({}));
  // A manifest that lists files is refused as a CurseForge pack, even though the archive also
  // holds a version record.
  const std::string cf_files = R"({"manifestType":"minecraftModpack","files":[{"projectID":1}]})";
  fakes::write_zip(world.drops / "cf.zip", {{"manifest.json", cf_files}, {"versions/x/x.json", "{}"}});
  // With an empty file list the same manifest no longer matters, and the version record makes the
  // archive a plain instance.
  fakes::write_zip(world.drops / "cf-empty.zip",
                   {{"manifest.json", R"({"manifestType":"minecraftModpack","files":[]})"}, {"versions/x/x.json", "{}"}});
  // The same manifest as in cf.zip, padded by 2 MiB. The expected kind is zip, so a manifest of
  // this size does not mark the archive as a CurseForge pack.
  fakes::write_zip(world.drops / "cf-huge.zip",
                   {{"manifest.json", R"({"manifestType":"minecraftModpack","files":[{"projectID":1}],"pad":")" +
                                          std::string(2u << 20, 'x') + "\"}"},
                    {"versions/x/x.json", "{}"}});
  // big.bin holds one byte but declares 536,870,913, one more than 512 MiB. The refusal therefore
  // rests on the declared size, with nothing unpacked to that length.
  fakes::write_file(world.drops / "crafted.zip",
                    fakes::build_zip({{.name = "versions/x/x.json", .data = "{}"},
                                      {.name = "big.bin", .data = "x", .declared_size = 536'870'913u}}));
  // The entry name climbs out of the archive's root, which refuses the whole file.
  fakes::write_file(world.drops / "unsafe.zip", fakes::build_zip({{.name = "../x.json", .data = "{}"}}));
  const std::string address = "https://cdn.modrinth.com/data/p/pack.mrpack";

  struct Case {
    std::filesystem::path path;
    std::string kind;  // empty: refused
    std::string text;  // the name, or the refusal
    std::string description = {};
  };
  // Rows run from JARs and unsupported names through archives and link files to a missing file.
  // MOD.JAR shows that the extension's case does not matter, and .jar alone does not count as a
  // JAR. both.jar is given its Quilt marker first, yet the text names fabric first. installer.jar
  // is refused in spite of its Fabric marker. pack.txt starts with a byte order mark and a space,
  // which must not spoil the address, and big.url is one byte over 64 KiB.
  const std::vector<Case> cases = {
      {world.jar("MOD.JAR", {"fabric.mod.json"}), "jar", "MOD.JAR",
       "检测到 fabric 模组，按加载器筛选实例；请同时核对模组支持的 Minecraft 版本。"},
      {world.jar("both.jar", {"quilt.mod.json", "fabric.mod.json"}), "jar", "both.jar",
       "检测到 fabric / quilt 模组，按加载器筛选实例；请同时核对模组支持的 Minecraft 版本。"},
      {world.jar("old.jar", {"optifine/Config.class", "mcmod.info"}), "jar", "old.jar",
       "检测到 forge 模组，按加载器筛选实例；请同时核对模组支持的 Minecraft 版本。"},
      {world.jar("plain.jar", {}), "jar", "plain.jar",
       "尚未识别出加载器。请确认这是 Minecraft 模组，再选择实例；不会运行这个 JAR。"},
      {world.jar("installer.jar", {"install_profile.json", "fabric.mod.json"}), "", kNotAPlainMod},
      {world.jar("client.jar", {"net/minecraft/client/main/Main.class"}), "", kNotAPlainMod},
      {world.file("README", "x"), "", kUnsupportedDrop},
      {world.file("README.md", "x"), "", kUnsupportedDrop},
      {world.file(".jar", "x"), "", kUnsupportedDrop},
      {world.drops / "pack.zip", "mrpack", "Cool Pack",
       "Minecraft 1.20.1 · Fabric · 1 个客户端文件，自动下载并校验后创建独立实例。"},
      {world.drops / "empty.mrpack", "", "MRPACK 缺少根目录 modrinth.index.json。"},
      {world.drops / "game.zip", "zip", "game.zip", "将检查完整游戏目录并复制为独立实例，保留原压缩包。"},
      {world.drops / "flat.zip", "", kNotACompleteInstance},
      {world.drops / "nothing.zip", "", kNotACompleteInstance},
      {world.drops / "cf.zip", "", kCurseForgePack},
      {world.drops / "cf-empty.zip", "zip", "cf-empty.zip", "将检查完整游戏目录并复制为独立实例，保留原压缩包。"},
      {world.drops / "cf-huge.zip", "zip", "cf-huge.zip", "将检查完整游戏目录并复制为独立实例，保留原压缩包。"},
      {world.drops / "crafted.zip", "", "ZIP 解压大小超过 16 GB 或包含超过 512 MB 的单个文件。"},
      {world.drops / "unsafe.zip", "", formats::kZipUnsafePath},
      {world.file("pack.url", "[InternetShortcut]\r\nURL=" + address + "\r\n"), "address", "pack.url",
       "将读取整合包链接并下载到启动器目录，然后自动安装。"},
      {world.file("pack.webloc",
                  "<?xml version=\"1.0\"?><plist><dict><key>URL</key>\n  <string>" + address + "?a=1&amp;b=2</string></dict></plist>"),
       "address", "pack.webloc", "将读取整合包链接并下载到启动器目录，然后自动安装。"},
      {world.file("binary.webloc", std::string("bplist00\xD1\x01\x02SURL_\x10+", 16) + address + "\x08\x0b"), "",
       "链接文件不是 UTF-8 文本"},
      {world.file("pack.txt", "\xEF\xBB\xBF " + address + "\n"), "address", "pack.txt",
       "将读取整合包链接并下载到启动器目录，然后自动安装。"},
      {world.file("elsewhere.txt", "https://evil.example/pack.mrpack"), "", kUntrustedPackUrl},
      {world.file("big.url", std::string(65'537, ' ')), "", "整合包链接文件过大"},
      {world.drops / "missing.jar", "", "无法读取拖入的文件，请检查系统权限。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.filename().string());
    auto answer = world.inspect(c.path);
    if (c.kind.empty()) {
      ASSERT_FALSE(answer) << answer->dump();
      EXPECT_EQ(answer.error(), c.text);
      continue;
    }
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["kind"], c.kind);
    EXPECT_EQ((*answer)["name"], c.text);
    EXPECT_EQ((*answer)["description"], c.description);
    // Only the accepted JAR without a loader marker raises this flag; archives and link files
    // leave it false.
    EXPECT_EQ((*answer)["unknown_jar"], c.path.filename() == "plain.jar");
    // The token must lead to a record that holds the path and the SHA-256 of the very file
    // inspected.
    auto record = get_pending_drop(*world.runtime(), (*answer)["token"].get<std::string>(),
                                   unix_secs_from(world.clock->now()));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->source, c.path);
    EXPECT_EQ(record->sha256, *hash_dropped_file(c.path));
  }
  // The answer keeps its keys in the record's order.
  auto answer = world.inspect(world.drops / "pack.zip");
  ASSERT_TRUE(answer);
  std::vector<std::string> keys;
  for (const auto& [key, value] : answer->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"token", "kind", "name", "description", "unknown_jar", "targets"}));
  // No instance was added to this world, so the list is empty, but it is still an array.
  EXPECT_EQ((*answer)["targets"], json::array());
}

TEST(DropInspect, NonRegularFilesAreRefusedAtOnce) {
  DropWorld world;
  const auto jar = world.jar("real.jar", {"fabric.mod.json"});
  ASSERT_EQ(::mkfifo((world.drops / "pack.txt").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((world.drops / "fifo.jar").c_str(), 0644), 0);
  testing::SocketFile socket(world.drops / "socket.zip");
  // The link points to a good Fabric JAR, so its refusal can only come from being a link.
  std::filesystem::create_symlink(jar, world.drops / "link.jar");
  std::filesystem::create_directories(world.drops / "folder.jar");
  for (const char* name : {"pack.txt", "fifo.jar", "socket.zip", "link.jar", "folder.jar"}) {
    SCOPED_TRACE(name);
    // Opening a FIFO for reading normally waits for a writer, and none comes here. An inspection
    // that opened it that way would hang; the five seconds catch a shorter wait.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(world.inspect(world.drops / name).error(), kNotPlainFile);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  }
  // The readers refuse them too, should one appear after the check.
  EXPECT_EQ(hash_dropped_file(world.drops / "pack.txt").error(), kNotPlainFile);
  EXPECT_EQ(hash_dropped_file(world.drops / "link.jar").error(), kNotPlainFile);
}

TEST(DropInspect, SizeLimitsAtTheirBoundaries) {
  // Sparse files have the length without the disk space. They hold no archive, so a JAR that
  // passes the size check fails next on the missing end record, which shows it was opened.
  DropWorld world;
  using testing::sparse_file;
  // Exactly 4 GiB passes the size check and is judged by its extension next.
  EXPECT_EQ(world.inspect(sparse_file(world.drops / "huge.bin", kDropMaxBytes)).error(), kUnsupportedDrop);
  // The .bin extension is unsupported here as well, yet the answer is the other error, so size is
  // judged before extension.
  EXPECT_EQ(world.inspect(sparse_file(world.drops / "huger.bin", kDropMaxBytes + 1)).error(), kNotPlainFile);
  // A JAR of exactly 512 MiB is opened as an archive; one byte more is not.
  EXPECT_EQ(world.inspect(sparse_file(world.drops / "big.jar", kJarMaxBytes)).error(), formats::kZipNoEndRecord);
  EXPECT_EQ(world.inspect(sparse_file(world.drops / "bigger.jar", kJarMaxBytes + 1)).error(), kJarTooLarge);
  // The hash's own limit, injected small.
  const auto five = world.file("five.bin", "12345");
  // The limit is inclusive: five bytes pass a limit of 5 and fail a limit of 4.
  EXPECT_TRUE(hash_dropped_file(five, 5));
  EXPECT_EQ(hash_dropped_file(five, 4).error(), "文件超出导入大小限制");
}

TEST(DropInspect, JarTargetsRatedPerInstance) {
  DropWorld world;
  const auto fabric = world.add_managed("Fabric");
  const auto quilt = world.add_managed("Quilt");
  const auto vanilla = world.add_managed("原版");
  const auto running = world.add_managed("Fabric");
  const auto running_vanilla = world.add_managed("原版");
  // A copy of the Fabric instance under its own id, with a version name that differs from the
  // original's.
  auto broken = fabric;
  broken.id = "broken";
  broken.version = "gone-version";
  world.add(broken);
  world.mark_running(running.id);
  world.mark_running(running_vanilla.id);
  world.mark_running("broken");

  // Inspects a fresh JAR with the given markers and returns each instance's verdict by id, as a
  // pair of compatible and reason. The checks inside run on every call, so they hold for each kind
  // of JAR.
  auto rate = [&](const std::vector<std::string>& markers) {
    auto answer = world.inspect(world.jar("m.jar", markers));
    EXPECT_TRUE(answer) << answer.error();
    std::map<std::string, std::pair<bool, std::string>> verdicts;
    for (const auto& target : (*answer)["targets"]) {
      verdicts[target["id"].get<std::string>()] = {target["compatible"].get<bool>(), target["reason"].get<std::string>()};
      if (target["id"] == "broken") {
        EXPECT_EQ(target["version"], "gone-version");
      }
      if (target["id"] == fabric.id) {
        EXPECT_EQ(target["version"], "1.20.1");
      }
    }
    // Six instances were added; those that cannot take the JAR are listed with a reason rather
    // than left out.
    EXPECT_EQ((*answer)["targets"].size(), 6u);
    return verdicts;
  };
  using V = std::pair<bool, std::string>;
  auto fabric_jar = rate({"fabric.mod.json"});
  EXPECT_EQ(fabric_jar[fabric.id], V(true, ""));
  EXPECT_EQ(fabric_jar[quilt.id], V(true, ""));  // Quilt takes Fabric mods
  EXPECT_EQ(fabric_jar[vanilla.id], V(false, kNoModLoader));
  EXPECT_EQ(fabric_jar[running.id], V(false, kSaveAndQuitFirst));
  // This instance is running too, but the missing loader is the reason given, since quitting the
  // game would not make the JAR fit.
  EXPECT_EQ(fabric_jar[running_vanilla.id], V(false, kNoModLoader));
  EXPECT_EQ(fabric_jar["broken"], V(false, kSaveAndQuitFirst));
  auto quilt_jar = rate({"quilt.mod.json"});
  // Compatibility runs one way: Quilt accepts a Fabric mod, while Fabric refuses a Quilt one.
  EXPECT_EQ(quilt_jar[fabric.id], V(false, kLoaderMismatch));
  EXPECT_EQ(quilt_jar[quilt.id], V(true, ""));
  // With no marker there is no loader to compare, so an instance with a loader is accepted and one
  // without is still refused.
  auto unknown = rate({});
  EXPECT_EQ(unknown[fabric.id], V(true, ""));
  EXPECT_EQ(unknown[vanilla.id], V(false, kNoModLoader));
  world.state->processes.mark_broken();  // an unreadable table counts as running
  // This instance was never marked as running and accepted the same JAR above, so only the
  // unreadable table can change its verdict.
  EXPECT_EQ(rate({"fabric.mod.json"})[fabric.id], V(false, kSaveAndQuitFirst));
}

TEST(DropInspect, PendingRecordsExpireByTheInjectedClock) {
  DropWorld world;
  const auto jar = world.jar("a.jar", {"fabric.mod.json"});
  const auto token = world.token_of(jar);
  // A record lives 900 seconds: at 899 it is still found, and one second later it has expired.
  world.clock->advance(std::chrono::seconds(899));
  EXPECT_TRUE(get_pending_drop(*world.runtime(), token, unix_secs_from(world.clock->now())));
  world.clock->advance(std::chrono::seconds(1));
  EXPECT_EQ(get_pending_drop(*world.runtime(), token, unix_secs_from(world.clock->now())).error(), kDropExpired);
  // The inspection sweeps it; 64 live records then refuse the next.
  for (int i = 0; i < 63; ++i) world.token_of(jar);
  // The 63 records from the loop plus this one make 64. Had the expired record still counted, the
  // table would already be full here; the next inspection is the one refused. Repeated inspections
  // of one JAR each take a place.
  EXPECT_TRUE(world.inspect(jar));
  EXPECT_EQ(world.inspect(jar).error(), kTooManyPendingDrops);
}

}  // namespace
}  // namespace quendari::import
