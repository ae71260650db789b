// The outside world of the browser test's installation and launch flow: the
// game's version list, records, client jar, libraries and assets and the
// Fabric services on one loopback fake server, where the "game" is the
// stand-in jar that stays up until it is stopped; a managed Java 17 that is a
// link to the machine's JDK; a plain game folder to import whose version
// crashes at once, leaving a crash report; two jars to try as Java agents;
// and the AI service that reads the crash.
//
//   e2e_install_services <fixture folder> <data folder>
//
// Prints one JSON line (connect-to map, CA file, folder to import, AI address, agent jars) and serves
// until its standard input closes. With a third argument, a folder, it also
// writes the files of the drop flow there and serves the modpack files they
// name on the CDN (their paths are in the line).
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tests/e2e/e2e_ai_service.hpp"
#include "tests/e2e/e2e_server.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/standin_game.hpp"
#include "tests/fakes/zip_fixture.hpp"
#include "tests/fakes/files.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quendari::fakes::FakeServer;
using quendari::fakes::Route;
using quendari::fakes::sha1_hex;

const fs::path kRealJdk17 = "/usr/lib/jvm/java-17-openjdk-amd64";
constexpr const char* kGame = "1.20.1";
constexpr const char* kFabricLoader = "0.16.9";
constexpr const char* kLibraryPath = "standin/library/1.0/library-1.0.jar";

void serve(FakeServer& server, const std::string& host, const std::string& path, std::string body,
           std::string type = "application/octet-stream") {
  server.route(host, path, Route{.body = std::move(body), .content_type = std::move(type)});
}

// The arguments a real record passes, then what the stand-in is asked to do.
std::string game_arguments(const std::string& act) {
  return "--username ${auth_player_name} --uuid ${auth_uuid} --accessToken ${auth_access_token} "
         "--userType ${user_type} --versionType ${version_type} --assetIndex ${assets_index_name} " +
         act;
}

// Game 1.20.1: the stand-in as the client jar, its library and two assets.
void serve_game(FakeServer& server) {
  json record = {{"id", kGame},
                 {"type", "release"},
                 {"mainClass", quendari::fakes::kStandinMainClass},
                 {"minecraftArguments", game_arguments("--standin-sleep")},
                 {"javaVersion", {{"component", "java-runtime"}, {"majorVersion", 17}}}};
  const std::string jar = quendari::fakes::read_file(quendari::fakes::standin_game_jar());
  serve(server, "piston-data.mojang.com", "/v1/objects/client-1.20.1.jar", jar);
  record["downloads"] = {{"client", {{"url", "https://piston-data.mojang.com/v1/objects/client-1.20.1.jar"},
                                     {"sha1", sha1_hex(jar)}, {"size", jar.size()}}}};
  const std::string library = quendari::fakes::read_file(quendari::fakes::standin_library_jar());
  serve(server, "libraries.minecraft.net", std::string("/") + kLibraryPath, library);
  record["libraries"] = json::array({{{"name", "standin:library:1.0"},
                                      {"downloads", {{"artifact", {{"path", kLibraryPath},
                                                                   {"url", std::string("https://libraries.minecraft.net/") + kLibraryPath},
                                                                   {"sha1", sha1_hex(library)},
                                                                   {"size", library.size()}}}}}}});
  json objects = json::object();
  for (int i = 0; i < 2; ++i) {
    const std::string body = "asset " + std::to_string(i);
    const std::string hash = sha1_hex(body);
    serve(server, "resources.download.minecraft.net", "/" + hash.substr(0, 2) + "/" + hash, body);
    objects["minecraft/lang/file" + std::to_string(i) + ".json"] = {{"hash", hash}, {"size", body.size()}};
  }
  const std::string index = json{{"objects", objects}}.dump();
  serve(server, "piston-meta.mojang.com", "/v1/packages/index-1.20.1.json", index, "application/json");
  record["assetIndex"] = {{"id", "5"}, {"url", "https://piston-meta.mojang.com/v1/packages/index-1.20.1.json"},
                          {"sha1", sha1_hex(index)}, {"size", index.size()}};
  const std::string text = record.dump();
  serve(server, "piston-meta.mojang.com", "/v1/packages/1.20.1.json", text, "application/json");
  const json manifest = {
      {"latest", {{"release", kGame}, {"snapshot", kGame}}},
      {"versions", json::array({{{"id", kGame}, {"type", "release"},
                                 {"url", "https://piston-meta.mojang.com/v1/packages/1.20.1.json"},
                                 {"sha1", sha1_hex(text)}, {"releaseTime", "2023-06-12T13:25:51+00:00"}}})}};
  serve(server, "piston-meta.mojang.com", "/mc/game/version_manifest_v2.json", manifest.dump(), "application/json");
}

// Fabric's loader list and profile; the loader jar is an empty archive, as the
// stand-in needs nothing of it.
void serve_fabric(FakeServer& server, const fs::path& scratch) {
  const std::string loader = kFabricLoader;
  serve(server, "meta.fabricmc.net", "/v2/versions/loader/1.20.1",
        json::array({{{"loader", {{"version", loader}, {"stable", true}}}}}).dump(), "application/json");
  const json profile = {
      {"id", "fabric-loader-" + loader + "-1.20.1"},
      {"inheritsFrom", kGame},
      {"mainClass", quendari::fakes::kStandinMainClass},
      {"libraries", json::array({{{"name", "net.fabricmc:fabric-loader:" + loader}, {"url", "https://maven.fabricmc.net/"}}})}};
  serve(server, "meta.fabricmc.net", "/v2/versions/loader/1.20.1/" + loader + "/profile/json", profile.dump(),
        "application/json");
  const fs::path jar = scratch / "fabric-loader.jar";
  quendari::fakes::write_zip(jar, {{"fabric.mod.json", R"({"id":"fabricloader","version":"0.16.9"})"}});
  serve(server, "maven.fabricmc.net", "/net/fabricmc/fabric-loader/" + loader + "/fabric-loader-" + loader + ".jar",
        quendari::fakes::read_file(jar));
}

// A plain game folder whose one version runs the stand-in, which writes a
// crash report and ends with code 1.
fs::path crashing_folder(const fs::path& fixture) {
  const fs::path root = fixture / "old-launcher" / ".minecraft";
  const std::string id = "1.20.1-crash";
  const json record = {
      {"id", id},
      {"type", "release"},
      {"mainClass", quendari::fakes::kStandinMainClass},
      {"javaVersion", {{"majorVersion", 17}}},
      {"assetIndex", {{"id", "5"}}},
      {"minecraftArguments",
       game_arguments("--standin-crash-report java.lang.OutOfMemoryError:_Java_heap_space --standin-exit 1")},
      {"libraries", json::array({{{"name", "standin:library:1.0"}}})}};
  quendari::fakes::write_file(root / "versions" / id / (id + ".json"), record.dump());
  quendari::fakes::write_file(root / "versions" / id / (id + ".jar"), quendari::fakes::read_file(quendari::fakes::standin_game_jar()));
  quendari::fakes::write_file(root / "libraries" / kLibraryPath, quendari::fakes::read_file(quendari::fakes::standin_library_jar()));
  const std::string hash = sha1_hex("a");
  quendari::fakes::write_file(root / "assets" / "indexes" / "5.json",
              json{{"objects", {{"icons/a.png", {{"hash", hash}, {"size", 1}}}}}}.dump());
  quendari::fakes::write_file(root / "assets" / "objects" / hash.substr(0, 2) / hash, "a");
  return root;
}

std::string sha512_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha512(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

// An index entry for `body` at `url`, listed under `listed` (the bytes the
// index promises; they differ from the body for a file that must fail).
json pack_file(const std::string& path, const std::string& listed, const std::string& url) {
  return {{"path", path},
          {"hashes", {{"sha1", sha1_hex(listed)}, {"sha512", sha512_hex(listed)}}},
          {"downloads", json::array({url})},
          {"fileSize", listed.size()}};
}

json pack_index(const std::string& name, const json& files) {
  return {{"formatVersion", 1}, {"game", "minecraft"}, {"versionId", "1"}, {"name", name},
          {"dependencies", {{"minecraft", kGame}}}, {"files", files}};
}

// The drop flow's files: two MRPACKs of game 1.20.1 (one whose mod fails its
// digest), a ZIP of a complete game folder, a Fabric mod, a JAR of no known
// loader, a README and a folder.
json drop_fixtures(FakeServer& server, const fs::path& drops) {
  fs::create_directories(drops / "a-folder");
  const std::string mod = "a mod from the CDN";
  // Held back a few seconds, so the page can be photographed while the pack's
  // download runs in the jobs panel.
  server.route("cdn.modrinth.com", "/data/e2e/versions/1/good.jar",
               Route{.body = mod, .delay_before_head = std::chrono::seconds(5)});
  serve(server, "cdn.modrinth.com", "/data/e2e/versions/1/changed.jar", "a mod from the CDX");  // same size, other bytes
  quendari::fakes::write_zip(
      drops / "探索整合包.mrpack",
      {{"modrinth.index.json",
        pack_index("探索整合包", json::array({pack_file("mods/good.jar", mod, "https://cdn.modrinth.com/data/e2e/versions/1/good.jar")}))
            .dump()},
       {"overrides/options.txt", "lang:zh_cn\n"}});
  quendari::fakes::write_zip(
      drops / "坏的整合包.mrpack",
      {{"modrinth.index.json",
        pack_index("坏的整合包", json::array({pack_file("mods/changed.jar", mod,
                                                       "https://cdn.modrinth.com/data/e2e/versions/1/changed.jar")}))
            .dump()}});
  const json record = {{"id", "整合包版本"}, {"type", "release"}, {"mainClass", quendari::fakes::kStandinMainClass},
                       {"javaVersion", {{"majorVersion", 17}}}, {"libraries", json::array()}};
  quendari::fakes::write_zip(drops / "完整实例.zip",
                             {{".minecraft/versions/整合包版本/整合包版本.json", record.dump()},
                              {".minecraft/versions/整合包版本/整合包版本.jar", "game jar"},
                              {".minecraft/mods/inside.jar", "inside"}});
  quendari::fakes::write_zip(drops / "sodium-fabric.jar",
                             {{"fabric.mod.json", R"({"id":"sodium","version":"1.0"})"}, {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n"}});
  quendari::fakes::write_zip(drops / "mystery.jar", {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n"}});
  quendari::fakes::write_file(drops / "README.md", "# notes\n");
  return {{"drops", drops.string()}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: e2e_install_services <fixture folder> <data folder> [drop folder]\n";
    return 2;
  }
  const fs::path fixture = argv[1];
  const fs::path data = argv[2];
  try {
    FakeServer server(quendari::e2e::server_options());
    server.answer_probe_sites(204);
    fs::create_directories(fixture);
    serve_game(server);
    serve_fabric(server, fixture);
    const fs::path import_root = crashing_folder(fixture);
    // The AI's reading of the crash; held back the first time, so the page
    // shows the analysis running and can cancel it.
    quendari::e2e::serve_ai_chat(
        server,
        {{"summary", "崩溃报告显示 Java 堆内存不足。"},
         {"causes", {"日志中出现 java.lang.OutOfMemoryError: Java heap space", 7}},
         {"suggestions", {"在实例的管理页把内存调高到 4096 MB", "关闭其他占用内存的程序后重新启动"}}},
        std::chrono::seconds(20));
    // Java agents the user might pick: one with a Premain-Class, one plain text.
    const fs::path agent = fixture / "agents" / "trace-agent.jar";
    fs::create_directories(agent.parent_path());
    quendari::fakes::write_zip(agent, {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nPremain-Class: trace.Agent\r\n\r\n"}});
    quendari::fakes::write_file(fixture / "agents" / "notes.jar", "not an archive");

    // The managed Java 17 the installation looks for, as the machine's JDK.
    const fs::path bin = data / "runtimes" / "java-17-x64" / "bin";
    fs::create_directories(bin);
    fs::create_symlink(kRealJdk17 / "bin" / "java", bin / "java");

    json line = {{"import_folder", import_root.string()},
                 {"agent", agent.string()},
                 {"not_agent", (fixture / "agents" / "notes.jar").string()}};
    if (argc == 4) line.update(drop_fixtures(server, argv[3]));
    quendari::e2e::announce_and_serve(server, line);
  } catch (const std::exception& error) {
    std::cerr << "e2e_install_services: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
