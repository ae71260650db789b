/*
 * Answers the version list in two ways that share one catalogue file. The online command downloads
 * the manifest, builds the catalogue, turns it into text and writes the file, so a failure before
 * the write leaves the earlier file untouched. The cached command uses no network and reads that
 * file within a size and a nesting limit, falling back to a short built-in list.
 */
#include "install/versions_command.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <nlohmann/json.hpp>

#include "state/app_http_client.hpp"
#include "core/json_depth.hpp"
#include "net/metadata_fetch.hpp"
#include "install/version_catalog.hpp"
#include "state/app_state.hpp"
#include "state/file_safety.hpp"

namespace quendari::install {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;


// The whole file when it is a regular file of at most `limit` bytes. Never
// reads more than limit + 1 bytes, and never blocks on a FIFO.
std::optional<std::string> read_bounded(const std::filesystem::path& path, std::uint64_t limit) {
  // O_NONBLOCK lets the open of a pipe without a writer return at once, and the S_ISREG test then
  // turns it down.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> content;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) <= limit) {
    // The spare byte tells a file of exactly the limit from a longer one: only the longer one can
    // fill the buffer.
    std::string bytes(static_cast<std::size_t>(limit) + 1, '\0');
    std::size_t used = 0;
    bool failed = false;
    while (used < bytes.size()) {
      ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
      if (n == 0) break;
      if (n < 0) {
        // A read interrupted by a signal is tried again; any other error discards what was read so
        // far.
        if (errno == EINTR) continue;
        failed = true;
        break;
      }
      used += static_cast<std::size_t>(n);
    }
    // A file that grew past the limit since it was measured counts as too large.
    if (!failed && used <= limit) {
      bytes.resize(used);
      content = std::move(bytes);
    }
  }
  ::close(fd);
  return content;
}

}  // namespace

ordered_json builtin_version_catalog() {
  // The ordered type keeps members in insertion order when dumped.
  ordered_json versions = ordered_json::array();
  for (const char* id : {"1.21.1", "1.20.1", "1.18.2", "1.16.5", "1.12.2", "1.8.9"})
    versions.push_back(ordered_json{{"id", id}});
  ordered_json catalog = ordered_json::object();
  catalog["latest"] = "1.21.1";
  catalog["seed"] = true;
  catalog["versions"] = std::move(versions);
  return catalog;
}

ordered_json read_cached_catalog(const std::filesystem::path& data_dir) {
  auto text = read_bounded(data_dir / VERSION_CATALOG_FILE, CACHED_CATALOG_MAX_BYTES);
  // Nesting is measured on the raw text, before the parser builds any values from it.
  if (!text || json_nesting_depth(*text) > MAX_JSON_DEPTH) return builtin_version_catalog();
  // With exceptions turned off, bad JSON comes back as a discarded value. The shape is not
  // checked, so a file holding [1,2] is answered as it is.
  auto value = ordered_json::parse(*text, nullptr, false);
  if (value.is_discarded()) return builtin_version_catalog();
  return value;
}

Result<ordered_json> versions_command(state::AppContext& ctx, const json&) {
  const state::AppState& app = *ctx.state;
  auto client = app_http_client(app);
  if (!client) return fail(client.error());
  net::MetadataOptions options;
  options.timeout = app.timeouts.metadata_fetch;
  options.clock = app.clock.get();
  auto manifest = net::fetch_metadata_json(*client, VERSION_MANIFEST_URL, options);
  if (!manifest) return fail(manifest.error());
  auto catalog = build_version_catalog(*manifest, unix_secs_from(app.clock->now()));
  if (!catalog) return fail(catalog.error());

  std::string text;
  // dump throws on strings that are not valid UTF-8, which becomes an ordinary failure here.
  try {
    text = catalog->dump();
  } catch (const json::exception& e) {
    return fail(e.what());
  }
  // Written before answering, so a failed write fails the command even though the download worked.
  Q_TRY(state::write_file_atomically(app.data_dir / VERSION_CATALOG_FILE, text));
  return ordered_json(*catalog);
}

Result<ordered_json> versions_cached_command(state::AppContext& ctx, const json&) {
  if (!ctx.state) return builtin_version_catalog();
  return read_cached_catalog(ctx.state->data_dir);
}

}  // namespace quendari::install
