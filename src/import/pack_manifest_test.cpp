/*
 * Checks how a modpack index is taken from an archive and turned into a manifest, and how target
 * paths and pack names are vetted. Two small builders produce an index that parses, and the
 * refusal cases spoil parts of it and compare the exact message returned. Accepted values right at
 * a limit stand beside refused ones just past it, so a shifted bound shows up as a failure.
 */
#include "import/pack_manifest.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "import/pack_download_url.hpp"
#include "import/pack_name.hpp"
#include "import/pack_target_path.hpp"
#include "tests/fakes/temp_dir.hpp"
#include "tests/fakes/zip_fixture.hpp"

namespace quendari::import {
namespace {

using nlohmann::json;

// Digests are 40 and 128 hex digits long, the lengths of SHA-1 and SHA-512. No file is hashed
// here, so the right form is enough.
const std::string kSha1(40, 'a');
const std::string kSha512(128, 'b');

json pack_file(const std::string& path, std::uint64_t size = 10) {
  return {{"path", path},
          {"hashes", {{"sha1", kSha1}, {"sha512", kSha512}}},
          {"downloads", {"https://cdn.modrinth.com/data/x/" + path}},
          {"fileSize", size}};
}

// Passing a second argument replaces the whole dependency list, so a test that wants only a game
// version must leave the loader out itself.
json index_with(json files, json dependencies = {{"minecraft", "1.20.1"}, {"fabric-loader", "0.15.0"}}) {
  return {{"formatVersion", 1}, {"game", "minecraft"}, {"name", "Pack"}, {"dependencies", dependencies},
          {"files", files}};
}

TEST(MrpackIndex, ReadsTheManifestKeptForTheClient) {
  // 1ull << 40 is 1 TiB, far above the limits for one file and for the whole pack. The parse must
  // still succeed, which shows that an entry unsupported on the client is dropped before sizes are
  // judged.
  json unsupported = pack_file("mods/server-only.jar", 1ull << 40);
  unsupported["env"] = {{"client", "unsupported"}, {"server", "required"}};
  json optional = pack_file("mods/optional.jar");
  optional["env"] = {{"client", "optional"}};
  auto manifest = parse_mrpack_index(index_with({pack_file("mods/a.jar"), unsupported, optional}));
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->name, "Pack");
  EXPECT_EQ(manifest->game_version, "1.20.1");
  EXPECT_EQ(manifest->loader, "fabric");
  EXPECT_EQ(manifest->loader_version, "0.15.0");
  ASSERT_EQ(manifest->files.size(), 2u);
  // Index 1 is the third entry given: the unsupported one between is gone and the rest keep their
  // order.
  EXPECT_EQ(manifest->files[1].path, "mods/optional.jar");
  EXPECT_EQ(manifest->files[0].hashes.at("sha512"), kSha512);

  // With no loader among the dependencies, the loader reads "vanilla" and its version stays unset
  // instead of becoming an empty string.
  auto vanilla = parse_mrpack_index(index_with(json::array(), {{"minecraft", "1.8.9"}}));
  ASSERT_TRUE(vanilla);
  EXPECT_EQ(vanilla->loader, "vanilla");
  EXPECT_FALSE(vanilla->loader_version);
}

TEST(MrpackIndex, RefusalsInTheOrderOfTheChecks) {
  struct Case {
    std::string what;
    json index;
    std::string error;
  };
  // The index is taken by value, so each call changes a copy and `base` stays usable for the next
  // case.
  auto with = [](json index, const std::string& key, json value) {
    index[key] = std::move(value);
    return index;
  };
  auto file_with = [](const std::string& key, json value) {
    json file = pack_file("mods/a.jar");
    file[key] = std::move(value);
    return index_with({file});
  };
  const json base = index_with({pack_file("mods/a.jar")});
  // "zzz" is an unknown component, yet the expected answer is the one about two loaders. nlohmann
  // objects iterate in key order, so "zzz" also comes after both loaders.
  json two_loaders = {{"minecraft", "1.20.1"}, {"fabric-loader", "1"}, {"quilt-loader", "2"}, {"zzz", "1"}};
  json upper_sha1 = pack_file("mods/a.jar");
  upper_sha1["hashes"]["sha1"] = std::string(40, 'F');
  json short_sha1 = pack_file("mods/a.jar");
  short_sha1["hashes"]["sha1"] = std::string(39, 'a');
  json eleven = pack_file("mods/a.jar");
  // pack_file already gives one address, so ten more make eleven.
  for (int i = 0; i < 10; ++i) eleven["downloads"].push_back("https://cdn.modrinth.com/x.jar");
  json many = json::array();
  for (int i = 0; i < 10'001; ++i) many.push_back(pack_file("f" + std::to_string(i)));
  // 32 files of 536,870,912 bytes make 17,179,869,184, exactly 16 GiB, with each file at its own
  // limit of 512 MiB. One further byte in `over_sixteen` must tip the total. The paths differ so
  // that the duplicate check stays out of the way.
  json sixteen_gib = json::array();
  for (int i = 0; i < 32; ++i) sixteen_gib.push_back(pack_file("f" + std::to_string(i), 536'870'912));
  json over_sixteen = sixteen_gib;
  over_sixteen.push_back(pack_file("one-more", 1));

  // Where `{}` is passed for the files, the list is null; the dependency message expected there
  // shows that dependencies are checked before files. Format 1.0 is refused although nlohmann
  // compares 1 and 1.0 as equal, so the number's type matters too. The duplicate paths differ only
  // in letter case, and "513 MiB" is really 536,870,913 bytes, one past the limit.
  const std::vector<Case> cases = {
      {"format 2", with(base, "formatVersion", 2), "仅支持 Minecraft MRPACK 格式版本 1。"},
      {"format 1.0", with(base, "formatVersion", 1.0), "仅支持 Minecraft MRPACK 格式版本 1。"},
      {"another game", with(base, "game", "minetest"), "仅支持 Minecraft MRPACK 格式版本 1。"},
      {"not an object", json::array(), "仅支持 Minecraft MRPACK 格式版本 1。"},
      {"no dependencies", with(base, "dependencies", json::array()), "整合包缺少依赖清单"},
      {"no game version", index_with({}, json::object()), "整合包缺少 Minecraft 版本"},
      {"bad game version", index_with({}, {{"minecraft", "1.20\n"}}), "整合包的 Minecraft 版本无效"},
      {"two loaders", index_with({}, two_loaders), "整合包同时声明多个加载器，未自动猜测。"},
      {"bad loader version", index_with({}, {{"minecraft", "1"}, {"forge", 47}}), "加载器版本无效"},
      {"unknown component", index_with({}, {{"minecraft", "1"}, {"optifine", "HD"}}), "整合包要求暂未支持的组件：optifine"},
      {"no files", with(base, "files", "x"), "整合包文件清单无效"},
      {"path a number", file_with("path", 3), "整合包文件清单无效"},
      {"negative size", file_with("fileSize", -1), "整合包文件清单无效"},
      {"fractional size", file_with("fileSize", 1.5), "整合包文件清单无效"},
      {"hash a number", file_with("hashes", {{"sha1", 1}}), "整合包文件清单无效"},
      {"10,001 files", index_with(many), "整合包文件数量超过 1 万个"},
      {"unsafe path", index_with({pack_file("../a.jar")}), "整合包清单包含不安全的目标路径"},
      {"duplicate path", index_with({pack_file("mods/A.jar"), pack_file("mods/a.jar")}), "整合包清单有重复的目标路径"},
      {"bad client", file_with("env", {{"client", "maybe"}}), "整合包客户端环境标记无效"},
      {"513 MiB", index_with({pack_file("a", 536'870'913)}), "整合包文件大小或下载地址数量无效"},
      {"eleven addresses", index_with({eleven}), "整合包文件大小或下载地址数量无效"},
      {"no address", file_with("downloads", json::array()), "整合包文件大小或下载地址数量无效"},
      {"over 16 GiB", index_with(over_sixteen), "整合包文件总大小超过 16 GB"},
      {"sha1 of 39", index_with({short_sha1}), "整合包文件缺少有效的 sha1 校验值"},
      {"no sha512", file_with("hashes", {{"sha1", kSha1}}), "整合包文件缺少有效的 sha512 校验值"},
      {"untrusted", file_with("downloads", {"https://evil.example/a.jar"}), kUntrustedPackUrl},
  };
  for (const auto& c : cases) {
    // Names the case in a failure message. The ASSERT below leaves the whole test, so later cases
    // do not run once one index is wrongly accepted.
    SCOPED_TRACE(c.what);
    auto parsed = parse_mrpack_index(c.index);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), c.error);
  }
  // The accepted side of the limits: a total of exactly 16 GiB, a digest in upper case, and a file
  // of exactly 512 MiB.
  EXPECT_TRUE(parse_mrpack_index(index_with(sixteen_gib)));
  EXPECT_TRUE(parse_mrpack_index(index_with({upper_sha1})));
  EXPECT_TRUE(parse_mrpack_index(index_with({pack_file("a", 536'870'912)})));
  // A duplicate among entries left out for the client still counts.
  json dropped = pack_file("mods/a.jar");
  dropped["env"] = {{"client", "unsupported"}};
  EXPECT_EQ(parse_mrpack_index(index_with({pack_file("mods/a.jar"), dropped})).error(), "整合包清单有重复的目标路径");
}

TEST(PackTargetPath, UnsafeAndReservedNames) {
  // Near misses that must pass: "auxiliary" only begins with a reserved name, "com10" has one
  // digit too many, and a leading dot is fine where a trailing one is not.
  for (std::string path : {"config/a.txt", "auxiliary.cfg", "com10.txt", "mods/模组.jar", "a/.hidden"})
    EXPECT_TRUE(check_pack_target_path(path)) << path;
  // The vector type is spelled out because literals and std::string values are mixed. The last
  // string needs its length of 3, or it would end at the NUL it is meant to contain.
  for (const std::string& path : std::vector<std::string>{"", "../a", "a/../b", "/abs", "a\\b", "c:a", "a/./b", "a//b",
                                                          "dot./a", "a/space ", "a\x01", "a\xC2\x85", "a?b", "a|b", "a*",
                                                          std::string(1025, 'a'), std::string("a\0b", 3)})
    EXPECT_EQ(check_pack_target_path(path).error(), kUnsafePackPath) << path;
  // Only the part before the first dot counts, in any letter case, so "nul.tar.gz" is as reserved
  // as "CON".
  for (std::string path : {"aux.cfg", "config/COM1", "lpt9.txt", "CON", "nul.tar.gz"})
    EXPECT_EQ(check_pack_target_path(path).error(), kReservedPackName) << path;
  // Unsafe wins over reserved, whatever segment comes first.
  EXPECT_EQ(check_pack_target_path("aux/a?").error(), kUnsafePackPath);
}

TEST(PackName, CleanedCountedInCharactersAndNeverEmpty) {
  // Dropping ':' and '?' leaves "  My Pack  ", and trimming then removes the outer spaces.
  EXPECT_EQ(sanitize_pack_name("  My: Pack?  "), "My Pack");
  EXPECT_EQ(sanitize_pack_name("/\\:*?\"<>|\x01\x7F\xC2\x9F"), kDefaultPackName);
  EXPECT_EQ(sanitize_pack_name(""), kDefaultPackName);
  EXPECT_EQ(sanitize_pack_name(std::string(60, 'x')), std::string(48, 'x'));
  std::string sixty_chinese;
  for (int i = 0; i < 60; ++i) sixty_chinese += "模";
  // Each of these characters takes three bytes, so the 48 kept are 144 bytes; a limit counted in
  // bytes would fail here.
  EXPECT_EQ(sanitize_pack_name(sixty_chinese), sixty_chinese.substr(0, 48 * 3));
}

TEST(MrpackIndex, ReadFromTheArchiveByItsExactName) {
  fakes::TempDir dir;
  auto read = [&](const std::vector<fakes::ZipEntry>& entries) {
    fakes::write_zip(dir / "p.zip", entries);
    auto archive = formats::open_zip_archive(dir / "p.zip");
    // EXPECT and not ASSERT, because gtest's fatal assertions need a function returning void.
    EXPECT_TRUE(archive);
    return read_mrpack_index(*archive);
  };
  auto found = read({{"overrides/a.txt", "x"}, {"modrinth.index.json", R"({"formatVersion":1})"}});
  // Two layers: the outer result says whether reading worked, the inner one whether the archive
  // has an index at all.
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((**found)["formatVersion"], 1);
  // Another letter case or a parent folder means "no index", which is an empty value and not an
  // error.
  for (const char* other : {"Modrinth.index.json", "pack/modrinth.index.json"}) {
    auto none = read({{other, "{}"}});
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none) << other;
  }
  EXPECT_EQ(read({{"modrinth.index.json", "{"}}).error(), "MRPACK 清单不是有效 JSON");
  // 8 MiB of spaces and a digit make 8,388,609 bytes, one too many; the next archive holds exactly
  // 8 MiB. Leading spaces and a bare number are valid JSON, so size alone decides.
  EXPECT_EQ(read({{"modrinth.index.json", std::string(8u << 20, ' ') + "1"}}).error(), "MRPACK 清单过大");
  auto largest = read({{"modrinth.index.json", std::string((8u << 20) - 1, ' ') + "1"}});
  ASSERT_TRUE(largest && *largest);
}

}  // namespace
}  // namespace quendari::import
