/*
 * Provides the official server jar for a game version, along with the Java major version its
 * document names. The version manifest leads to the version's own document, which gives the jar's
 * URL and SHA-1; the jar is then taken from the cache or downloaded. The JSON helpers return
 * pointers into the parsed documents, so both documents stay alive until the end of the function.
 */
#include "multiplayer/server_jar.hpp"

#include <nlohmann/json.hpp>

#include "core/ascii_case.hpp"
#include "install/install_version.hpp"
#include "install/version_catalog.hpp"
#include "net/download_fallback.hpp"
#include "net/file_digest.hpp"
#include "net/metadata_fetch.hpp"
#include "state/app_http_client.hpp"
#include "state/file_safety.hpp"

namespace quendari::multiplayer {
namespace {

using nlohmann::json;

// Null stands for both a value that is not an object and an absent key, so callers need one test.
const json* manifest_member(const json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

// Accepts null so that lookups can be chained: a document without "server" yields a null URL here
// and ends as kNoOfficialServer.
const json* manifest_text_member(const json* value, const char* key) {
  const json* found = value ? manifest_member(*value, key) : nullptr;
  return found && found->is_string() ? found : nullptr;
}

}  // namespace

Result<ServerJar> fetch_server_jar(state::AppState& state, const std::string& version,
                                   const runtime::CancelFlag& cancel) {
  auto client = state::app_http_client(state);
  if (!client) return fail(client.error());
  net::MetadataOptions options;
  options.timeout = state.timeouts.metadata_fetch;
  options.clock = state.clock.get();

  auto manifest = net::fetch_metadata_json(*client, install::VERSION_MANIFEST_URL, options);
  if (!manifest) return fail(manifest.error());
  const json* versions = manifest_member(*manifest, "versions");
  if (!versions || !versions->is_array()) return fail(kManifestInvalid);
  const json* entry = install::find_version_entry(*versions, version);
  if (!entry) return fail(kServerVersionUnknown);
  const json* url = manifest_text_member(entry, "url");
  if (!url) return fail(kVersionDocumentMissing);

  auto document = net::fetch_metadata_json(*client, url->get<std::string>(), options);
  if (!document) return fail(document.error());
  const json* downloads = manifest_member(*document, "downloads");
  const json* server = downloads ? manifest_member(*downloads, "server") : nullptr;
  const json* server_url = manifest_text_member(server, "url");
  if (!server_url) return fail(kNoOfficialServer);
  // The digest is required before the disk or the download is touched, because it decides whether
  // a cached jar may stay.
  const json* sha1 = manifest_text_member(server, "sha1");
  if (!sha1) return fail(kServerSha1Missing);

  ServerJar jar;
  // The version becomes part of a file name, so the path is checked against the data folder before
  // use.
  auto place = state::guarded_path_check(state.data_dir, "cache/servers/" + version + ".jar");
  if (!place) return fail(place.error());
  jar.path = *place;
  // The comparison below is by exact text, so upper-case digits in the document would otherwise
  // force a download each time.
  const std::string expected = ascii_lower(sha1->get<std::string>());
  // Downloaded once per version: a file that still matches its digest stays.
  auto present = net::sha1_file_hex(jar.path);
  // A digest that cannot be computed, as when there is no file yet, leads to the download just
  // like a mismatch.
  if (!present || *present != expected) {
    net::FallbackOptions fallback;
    fallback.limits = net::DownloadLimits::from(state.timeouts);
    fallback.clock = state.clock.get();
    Q_TRY(net::download_with_fallback(*client, server_url->get<std::string>(), jar.path, cancel, expected, fallback));
  }

  const json* java = manifest_member(*document, "javaVersion");
  const json* major = java ? manifest_member(*java, "majorVersion") : nullptr;
  // Java information is optional: when it is absent or not an integer, java_major keeps its
  // initial value. A negative number is skipped too, since -1 read as unsigned would become
  // enormous.
  if (major && major->is_number_integer() && (major->is_number_unsigned() || major->get<std::int64_t>() >= 0))
    jar.java_major = major->get<std::uint64_t>();
  return jar;
}

}  // namespace quendari::multiplayer
