/*
 * A test declares an InstallWorld, publishes what it needs, runs the installing code on `app` and
 * `state`, and then reads back the requests and events. The publishing methods build content first
 * and derive each SHA-1 from the very bytes served, so a plain setup verifies from the version
 * list down to the last asset. The server, the manifest and the application's event list are
 * shared by all methods and only accumulate, so routes have to be in place before the code under
 * test asks for them.
 */
#pragma once
// A whole installation world on loopback: the version list, records, client
// jars, libraries and assets under the game's real host names, the loader
// services, and a managed Java 17 that is a link to the machine's real JDK.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "formats/jar_entry_reader.hpp"
#include "install/instance_test_support.hpp"
#include "install/java_test_support.hpp"
#include "platform/headless_app.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/zip_fixture.hpp"

namespace quendari::install::testing {

using nlohmann::json;

// What one generated game version holds.
struct GameSetup {
  std::string id = "1.20.1";
  int libraries = 1;
  // With one library, the client jar and the logging file this makes 25 downloads, not counting
  // the index, so progress after every 12th file and the last means 12, 24 and 25.
  int assets = 22;
  bool logging = true;
  bool asset_index = true;
  // Without a value the record has no javaVersion, and required_java_major then answers 8.
  std::optional<int> java = 17;
  bool duplicate_asset = false;   // two names, one hash
  // Affects the first asset's hash in the index only; its file is still served under the
  // lower-case path.
  bool upper_case_hash = false;
};

// Builds on InstanceData, which supplies the state and the directories used here. The constructor
// leaves a world with Java but no games: nothing is listed until add_game is called.
class InstallWorld : public InstanceData {
 public:
  fakes::FakeServer server;
  std::shared_ptr<platform::HeadlessApp> app = std::make_shared<platform::HeadlessApp>();
  // Served as a text copy, so a test that edits it by hand has to call publish_manifest again
  // before the change can be seen.
  json manifest = {{"latest", {{"release", "1.20.1"}, {"snapshot", "24w01a"}}}, {"versions", json::array()}};

  InstallWorld() {
    // Clients are built from the state, so the overrides go in before the first one is made;
    // otherwise its requests would head for the real hosts.
    state->net_overrides = server.overrides();
    app->manage(state);
    // The machine is shared: starting the real JDK may take a while.
    state->timeouts.java_probe = std::chrono::seconds(60);
    server.route("www.baidu.com", "/", {.body = "home"});
    server.route("www.cloudflare.com", "/", {.body = "home"});
    seed_java(17, kRealJdk17 / "bin" / "java");
  }

  // runtimes/java-<major>-x64/bin/java as a link to `java`.
  void seed_java(int major, const std::filesystem::path& java) {
    const auto bin = data() / "runtimes" / ("java-" + std::to_string(major) + "-x64") / "bin";
    std::filesystem::create_directories(bin);
    // create_symlink fails when the name is taken. Removing the old link first, which is no error
    // if there is none, lets a test seed the same major again with another Java.
    std::filesystem::remove(bin / "java");
    std::filesystem::create_symlink(java, bin / "java");
  }

  void serve(const std::string& host, const std::string& path, std::string body) {
    fakes::Route route;
    route.body = std::move(body);
    server.route(host, path, std::move(route));
  }
  void serve_json(const std::string& host, const std::string& path, const json& value) {
    fakes::Route route;
    route.body = value.dump();
    route.content_type = "application/json";
    server.route(host, path, std::move(route));
  }
  void publish_manifest() { serve_json("piston-meta.mojang.com", "/mc/game/version_manifest_v2.json", manifest); }

  // Serves a game version and lists it; answers its record.
  json add_game(const GameSetup& game = {}) {
    // The record is filled from the inside out: each file is served first, then its URL and
    // checksum are entered, and finally the record's own text is hashed for the version list.
    json record = {{"id", game.id}, {"type", "release"}, {"mainClass", "net.minecraft.client.main.Main"}};
    const std::string jar = "client jar of " + game.id;
    serve("piston-data.mojang.com", "/v1/objects/client-" + game.id + ".jar", jar);
    record["downloads"] = {{"client", {{"url", "https://piston-data.mojang.com/v1/objects/client-" + game.id + ".jar"},
                                       {"sha1", fakes::sha1_hex(jar)}}}};
    if (game.logging) {
      const std::string xml = "<Configuration/>";
      serve("piston-data.mojang.com", "/v1/objects/client-1.12.xml", xml);
      record["logging"] = {{"client", {{"file", {{"id", "client-1.12.xml"},
                                                  {"url", "https://piston-data.mojang.com/v1/objects/client-1.12.xml"},
                                                  {"sha1", fakes::sha1_hex(xml)}}}}}};
    }
    record["libraries"] = json::array();
    for (int i = 0; i < game.libraries; ++i) {
      const std::string name = "lib" + std::to_string(i);
      const std::string path = "org/example/" + name + "/1.0/" + name + "-1.0.jar";
      const std::string body = "library " + name;
      serve("libraries.minecraft.net", "/" + path, body);
      // The path appears in both the artifact and its URL, and follows from the Maven name:
      // org.example:lib0:1.0 becomes org/example/lib0/1.0/lib0-1.0.jar.
      record["libraries"].push_back(
          {{"name", "org.example:" + name + ":1.0"},
           {"downloads", {{"artifact", {{"path", path}, {"url", "https://libraries.minecraft.net/" + path},
                                        {"sha1", fakes::sha1_hex(body)}}}}}});
    }
    if (game.asset_index) {
      json objects = json::object();
      for (int i = 0; i < game.assets; ++i) {
        const std::string body = "asset " + game.id + " " + std::to_string(i);
        std::string hash = fakes::sha1_hex(body);
        // Assets are stored by hash under a directory of its first two digits. The route is
        // registered before the hash may be upper-cased below, so the index and the path then
        // differ in letter case, and the code under test has to bridge that.
        serve("resources.download.minecraft.net", "/" + hash.substr(0, 2) + "/" + hash, body);
        if (game.upper_case_hash && i == 0) {
          for (char& c : hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        objects["minecraft/file" + std::to_string(i)] = {{"hash", hash}, {"size", body.size()}};
        // The second name shares hash and size with file0, so the index lists one more name than
        // there are files to download.
        if (game.duplicate_asset && i == 0) objects["minecraft/copy"] = objects["minecraft/file0"];
      }
      const std::string index = json{{"objects", objects}}.dump();
      serve("piston-meta.mojang.com", "/v1/packages/index-" + game.id + ".json", index);
      record["assetIndex"] = {{"id", game.id}, {"url", "https://piston-meta.mojang.com/v1/packages/index-" + game.id + ".json"},
                              {"sha1", fakes::sha1_hex(index)}};
    }
    if (game.java) record["javaVersion"] = {{"component", "java-runtime"}, {"majorVersion", *game.java}};
    // Hashed and served from one string, since the checksum covers the exact bytes. Changing the
    // returned record afterwards therefore alters neither the route nor the list.
    const std::string text = record.dump();
    serve("piston-meta.mojang.com", "/v1/packages/" + game.id + ".json", text);
    // Appends without looking for the id: adding the same game twice leaves two entries in the
    // list.
    manifest["versions"].push_back({{"id", game.id}, {"type", "release"},
                                    {"url", "https://piston-meta.mojang.com/v1/packages/" + game.id + ".json"},
                                    {"sha1", fakes::sha1_hex(text)}});
    publish_manifest();
    return record;
  }

  // Fabric or Quilt: a loader list and the profile of `loader`.
  std::string add_profile_loader(const std::string& key, const std::string& game, const json& list,
                                 const std::string& loader) {
    const bool fabric = key == "fabric";
    const std::string host = fabric ? "meta.fabricmc.net" : "meta.quiltmc.org";
    const std::string root = fabric ? "/v2" : "/v3";
    // For Fabric 0.16.9 on 1.20.1 this is fabric-loader-0.16.9-1.20.1, the identifier that
    // install_loader is expected to answer.
    const std::string id = key + "-loader-" + loader + "-" + game;
    const std::string group = fabric ? "net.fabricmc" : "org.quiltmc";
    const std::string maven = fabric ? "maven.fabricmc.net" : "maven.quiltmc.org";
    const std::string artifact = key + "-loader";
    // The profile's library gives only a Maven name and a repository URL, with no path or
    // checksum, so the installing code has to derive this path itself. Quilt's repository prefix
    // must therefore appear both here and in the library's URL.
    const std::string path = (fabric ? "/net/fabricmc/" : "/repository/release/org/quiltmc/") + artifact + "/" + loader +
                             "/" + artifact + "-" + loader + ".jar";
    serve_json(host, root + "/versions/loader/" + game, list);
    serve_json(host, root + "/versions/loader/" + game + "/" + loader + "/profile/json",
               {{"id", id}, {"inheritsFrom", game}, {"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"},
                {"libraries", json::array({{{"name", group + ":" + artifact + ":" + loader},
                                            {"url", std::string("https://") + maven +
                                                        (fabric ? "/" : "/repository/release/")}}})}});
    // `loader` need not be the first or highest entry in `list`. Only its profile and jar are
    // served, so choosing another version fails.
    serve(maven, path, artifact + " " + loader);
    return id;
  }

  // A stand-in installer jar: the javac-built class, the behaviour the test
  // picks (the record it writes is `version_id`) and its configuration
  // entries (by default a version.json naming `version_id`).
  std::string installer_jar(const std::string& version_id, const std::string& game,
                            const std::map<std::string, std::string>& behaviour = {},
                            std::optional<std::vector<fakes::ZipEntry>> config = std::nullopt) {
    auto base = formats::JarEntryReader::open(QUENDARI_FAKE_LOADER_INSTALLER_JAR);
    std::string properties = "version_id=" + version_id + "\ngame=" + game + "\n";
    for (const auto& [key, value] : behaviour) properties += key + "=" + value + "\n";
    std::vector<fakes::ZipEntry> entries = {
        {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: FakeLoaderInstaller\r\n\r\n"},
        {"FakeLoaderInstaller.class", base->read_entry("FakeLoaderInstaller.class", 1 << 20).value()},
        {"behaviour.properties", properties},
    };
    // A given configuration replaces the default version.json entirely, which lets a test build a
    // jar without one or with a broken one.
    for (auto& entry : config.value_or(std::vector<fakes::ZipEntry>{{"version.json", json{{"id", version_id}}.dump()}})) {
      entries.push_back(std::move(entry));
    }
    // A fresh name for each jar keeps repeated calls in one test from writing over each other.
    const auto file = dir / ("installer-" + new_uuid_v4() + ".jar");
    fakes::write_zip(file, entries);
    return read_bytes(file);
  }

  // Serves an installer and its ".sha1" under `url_path` on `host`.
  void serve_installer(const std::string& host, const std::string& url_path, const std::string& jar,
                       std::optional<std::string> sha1_text = std::nullopt) {
    serve(host, url_path, jar);
    // The checksum matches the jar unless the test passes its own text, so by default even a
    // damaged jar gets past verification.
    serve(host, url_path + ".sha1", sha1_text.value_or(fakes::sha1_hex(jar)));
  }

  // Requests for one host, in order.
  std::vector<std::string> paths_on(const std::string& host) const {
    std::vector<std::string> paths;
    for (const auto& request : server.requests()) {
      // Checksum and list requests count as well as jars, so comparing sizes before and after a
      // call shows how many requests it made.
      if (request.host == host) paths.push_back(request.path);
    }
    return paths;
  }

  // The job-progress events of a job as "label current/total" lines.
  std::vector<std::string> progress_lines(const std::string& job) {
    std::vector<std::string> lines;
    for (const auto& [event, payload] : app->events()) {
      // The event name is tested first because other events may carry no id. Progress payloads
      // need every key read below: operator[] on a const json does not create a missing one.
      if (event != "job-progress" || payload["id"] != job) continue;
      std::string line = payload["label"].get<std::string>() + " " + std::to_string(payload["current"].get<int>()) +
                         "/" + std::to_string(payload["total"].get<int>());
      if (payload["done"].get<bool>()) line += " done";
      // A null error means that the step has not failed; the key itself is still expected.
      if (!payload["error"].is_null()) line += " error=" + payload["error"].get<std::string>();
      lines.push_back(line);
    }
    return lines;
  }
  std::vector<std::string> event_names() {
    std::vector<std::string> names;
    for (const auto& [event, payload] : app->events()) names.push_back(event);
    return names;
  }
};

}  // namespace quendari::install::testing
