/*
 * Serves mod icons as data URLs, from a disk cache or freshly downloaded. Both commands narrow the
 * requested addresses with the same filter; the cached one then only reads the disk, while the
 * refresh one shares the addresses among a few threads that reuse fresh entries, download the rest
 * and fall back to an old entry when that fails. Image types come from the bytes, never from a
 * header or file name, and cache entries are checked again on each read. Refreshes run one at a
 * time and end by trimming the cache.
 */
#include "content/mod_icons.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "core/digest_hex.hpp"
#include "core/base64.hpp"
#include "content/bounded_file.hpp"
#include "content/strict_record.hpp"
#include "core/unicode_lower.hpp"
#include "core/clock.hpp"
#include "core/utf8.hpp"
#include "state/app_http_client.hpp"
#include "net/https_url_check.hpp"
#include "core/unicode_trim.hpp"
#include "net/url_origin.hpp"
#include "state/command_rejections.hpp"
#include "state/file_safety.hpp"
#include "state/json_text_writer.hpp"

namespace quendari::content {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t kMaxAddressBytes = 2048;
// Leaves room for the largest icon: 262144 bytes become 349528 characters of Base64, plus the
// address and the JSON around them.
constexpr std::uint64_t kMaxCacheFileBytes = 524'288;
constexpr std::uint32_t kMaxIconSide = 2048;
constexpr std::size_t kIconWorkers = 4;
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
// Matched as plain substrings of the lower-cased text, so they must be lower case. "<!" covers
// doctypes, comments and CDATA, and "href" also catches "xlink:href". A match inside visible text
// refuses the icon too.
constexpr std::string_view kSvgRefused[] = {"<!",    "<script", "<foreignobject", "<iframe",     "<image", "<use",
                                            "<style", "href",   "url(",           "javascript:", "data:"};

// Refreshes never overlap.
std::mutex mod_icon_lock;

// The caller must make sure that four bytes exist from `offset` on. The cast keeps a byte such as
// 0x80 from being sign-extended into the higher bits where char is signed. Bytes 00 00 08 00 give
// 2048.
std::uint32_t big_endian_u32(std::string_view bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}

// Accepts an SVG only if nothing in its text matches the refused list or looks like an event
// attribute. It is a text search, not an XML parse, so it prefers to refuse too much.
bool safe_svg(std::string_view bytes) {
  if (!is_valid_utf8(bytes)) return false;
  while (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  // Lower-casing comes before the searches, so "<SCRIPT" and "ONCLICK" are caught as well.
  const std::string text = unicode_lower(trim_unicode_whitespace(bytes));
  // An XML declaration alone is not enough, as any XML document may start with one; "<svg" must
  // follow somewhere.
  if (!(text.starts_with("<svg") || text.starts_with("<?xml")) || text.find("<svg") == std::string::npos) return false;
  for (std::string_view refused : kSvgRefused) {
    if (text.find(refused) != std::string::npos) return false;
  }
  // Compiled on first use, for candidates that passed the text checks.
  static const RE2 event_handler(R"(\bon[a-z]+\s*=)");
  // The word boundary lets "python" through, while "onload=" and "onclick =" are refused.
  return !RE2::PartialMatch(text, event_handler);
}

// Parses one cache file; text that doesn't read as a whole record gives nothing, which callers
// treat as not cached.
std::optional<Cached> read_cached_text(std::string_view text) {
  auto cached = read_whole_text(text, [](state::StrictJsonReader& r) {
    static constexpr RecordKeys<4> keys{"url", "mime", "checked_at", "data"};
    Cached c;
    read_record(r, "struct Cached", keys, std::bitset<4>("1111"), [&](std::size_t i) {
      // The numbers are positions in `keys`, so the two must be changed together.
      switch (i) {
        case 0: c.url = r.read_string(); break;
        case 1: c.mime = r.read_string(); break;
        case 2: c.checked_at = r.read_unsigned(std::numeric_limits<std::uint64_t>::max(), "u64"); break;
        case 3: c.data = r.read_string(); break;
      }
    });
    return c;
  });
  if (!cached) return std::nullopt;
  return std::move(*cached);
}

// The icon's bytes, or nothing when the download or the bytes are unusable.
std::optional<std::string> download_icon(const net::Client& client, const std::string& address) {
  net::RequestOptions options;
  options.timeout = 15s;
  auto transfer = client.open(net::Request::get(address), options);
  if (!transfer) return std::nullopt;
  const auto& head = transfer->head();
  if (head.status >= 400 && head.status <= 599) return std::nullopt;
  // The address that answered must pass the same check as the one asked for.
  if (!check_icon_source(head.final_url)) return std::nullopt;
  // Only an early way out: the length may be absent, so the loop below counts what really arrives.
  if (head.content_length && *head.content_length > kMaxRemoteIconBytes) return std::nullopt;
  std::string body;
  for (;;) {
    auto piece = transfer->next();
    if (!piece) return std::nullopt;
    // An empty piece marks the end of the body, whereas a failed one above drops the whole icon.
    if (!*piece) break;
    // Checked before appending, so the body never grows past the limit; exactly 262144 bytes still
    // pass.
    if (body.size() + (*piece)->size() > kMaxRemoteIconBytes) return std::nullopt;
    body.append(**piece);
  }
  return body;
}

using IconEntries = std::vector<std::pair<std::string, std::string>>;

nlohmann::ordered_json entries_json(const IconEntries& entries) {
  // Made an array explicitly, so that no entries give [] and not null.
  nlohmann::ordered_json answer = nlohmann::ordered_json::array();
  for (const auto& [url, image] : entries) answer.push_back({{"image", image}, {"url", url}});
  return answer;
}

Result<std::vector<std::string>> sources_argument(const nlohmann::json& args, std::string_view command) {
  auto sources = args.find("sources");
  if (sources == args.end()) return fail(state::missing_key_text(command, "sources"));
  try {
    // Throws when the value is no array or an element is no string; the handler turns that into a
    // rejection.
    return sources->get<std::vector<std::string>>();
  } catch (const std::exception&) {
    return fail(state::invalid_args_text("sources", command, state::invalid_type_detail(*sources, "a sequence")));
  }
}

}  // namespace

bool check_icon_source(std::string_view address) {
  // The length is tested first, so the parsers below never see an over-long address.
  if (address.size() > kMaxAddressBytes || !address.starts_with("https://")) return false;
  auto checked = net::check_https_url(address);
  if (!checked || checked->has_credentials || checked->has_fragment) return false;
  auto parts = net::parse_address(address);
  // The host must match exactly; a subdomain of it is refused.
  if (!parts || parts->scheme != "https" || parts->host != kIconHost) return false;
  // A missing port counts as 443, so ":443" passes and ":8443" doesn't.
  return parts->port.value_or(443) == 443;
}

Result<std::vector<std::string>> filter_icon_sources(const std::vector<std::string>& sources) {
  // Counts the raw list, duplicates and unusable addresses included; 17 copies of one address are
  // refused.
  if (sources.size() > kMaxIconSources) return fail("一次最多读取 16 个模组图标");
  std::vector<std::string> kept;
  for (const auto& source : sources) {
    // Bad addresses are dropped silently, without failing the request. The first of equal
    // addresses stays, so order is kept and no two workers fetch the same one.
    if (check_icon_source(source) && std::ranges::find(kept, source) == kept.end()) kept.push_back(source);
  }
  return kept;
}

// Names the image type from its leading bytes, or gives nothing for an unknown or refused image.
// Only PNG has its dimensions checked.
std::optional<std::string> sniff_icon_image(std::string_view bytes) {
  if (bytes.size() >= 24 && bytes.starts_with(kPngSignature)) {
    // The signature takes 8 bytes, the chunk length 4 and the chunk type 4, so the width starts at
    // 16 and the height at 20; hence the minimum of 24 bytes.
    std::uint32_t width = big_endian_u32(bytes, 16), height = big_endian_u32(bytes, 20);
    if (width >= 1 && width <= kMaxIconSide && height >= 1 && height <= kMaxIconSide) return "image/png";
    return std::nullopt;
  }
  if (bytes.size() >= 3 && bytes.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (bytes.size() >= 6 && (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a"))) return "image/gif";
  // Bytes 4 to 7 hold the RIFF size and are not looked at.
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return "image/webp";
  if (safe_svg(bytes)) return "image/svg+xml";
  return std::nullopt;
}

// Hashing gives a file name of fixed length with no character of the address in it.
fs::path icon_cache_path(const fs::path& data_dir, std::string_view address) {
  return data_dir / "cache" / "mod-icons" / (sha256_hex(address) + ".json");
}

std::string write_cached_icon(const Cached& cached) {
  state::JsonTextWriter writer(state::JsonLayout::compact);
  writer.begin_object();
  writer.key("url");
  writer.string(cached.url);
  writer.key("mime");
  writer.string(cached.mime);
  writer.key("checked_at");
  writer.number(cached.checked_at);
  writer.key("data");
  writer.string(cached.data);
  writer.end_object();
  return writer.take();
}

std::optional<Cached> read_cached_icon(const fs::path& data_dir, std::string_view address) {
  if (!check_icon_source(address)) return std::nullopt;
  auto text = read_file_below(icon_cache_path(data_dir, address), kMaxCacheFileBytes + 1);
  if (!text) return std::nullopt;
  auto cached = read_cached_text(*text);
  // The file name is only a hash, so the stored address must confirm whose icon this is.
  if (!cached || cached->url != address) return std::nullopt;
  auto bytes = base64_decode_canonical(cached->data);
  // The limits and the type are worked out anew from the decoded bytes, so an edited file can't
  // pass off one type as another. An unrecognised image compares unequal to any stored type and is
  // dropped.
  if (!bytes || bytes->size() > kMaxRemoteIconBytes || sniff_icon_image(*bytes) != cached->mime) return std::nullopt;
  return cached;
}

std::pair<std::string, std::string> cached_icon_url(const Cached& cached) {
  return {cached.url, fmt::format("data:{};base64,{}", cached.mime, cached.data)};
}

// Deletes the oldest cache files until the total is within the limit. Other files in the folder
// are neither counted nor deleted.
void prune_mod_icon_cache(const fs::path& data_dir) {
  const fs::path folder = data_dir / "cache" / "mod-icons";
  struct Entry {
    fs::path path;
    std::uint64_t size;
    timespec modified;
  };
  std::vector<Entry> files;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir.get())) {
    const fs::path name = entry->d_name;
    if (name.extension() != ".json") continue;
    struct stat own {};
    // Looks at the entry itself, so a symbolic link shows up as a link and is skipped below.
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &own, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(own.st_mode)) continue;
    files.push_back({folder / name, static_cast<std::uint64_t>(own.st_size), own.st_mtim});
  }
  std::stable_sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) {
    if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec < b.modified.tv_sec;
    return a.modified.tv_nsec < b.modified.tv_nsec;
  });
  std::uint64_t total = 0;
  for (const auto& f : files) total += f.size;
  for (const auto& f : files) {
    if (total <= kModIconCacheMaxBytes) break;
    // Only a successful delete lowers the total; after a failure the next oldest file is tried.
    if (::unlink(f.path.c_str()) == 0) total -= f.size;
  }
}

Result<nlohmann::ordered_json> mod_icons_cached_command(state::AppContext& ctx, const nlohmann::json& args) {
  if (!ctx.state) return fail("启动器尚未完成启动，请稍后重试。");
  auto sources = sources_argument(args, "mod_icons_cached");
  if (!sources) return fail(std::move(sources.error()));
  auto kept = filter_icon_sources(*sources);
  if (!kept) return fail(std::move(kept.error()));
  try {
    IconEntries entries;
    for (const auto& address : *kept) {
      // Age plays no part here: a stale icon is still shown, and one that isn't cached is simply
      // left out.
      if (auto cached = read_cached_icon(ctx.state->data_dir, address)) entries.push_back(cached_icon_url(*cached));
    }
    return entries_json(entries);
  } catch (const std::exception&) {
    return fail("读取图标缓存失败");
  }
}

Result<nlohmann::ordered_json> mod_icons_refresh_command(state::AppContext& ctx, const nlohmann::json& args) {
  if (!ctx.state) return fail("启动器尚未完成启动，请稍后重试。");
  auto sources = sources_argument(args, "mod_icons_refresh");
  if (!sources) return fail(std::move(sources.error()));
  auto kept = filter_icon_sources(*sources);
  if (!kept) return fail(std::move(kept.error()));

  // Held through the downloads and the pruning, so a second refresh waits and then finds the
  // entries the first one wrote.
  std::lock_guard lock(mod_icon_lock);
  state::AppState& state = *ctx.state;
  auto client = state::app_http_client_builder(state)
                    .user_agent("Quendari/0.6.22")
                    .connect_timeout(5s)
                    .redirects(net::RedirectPolicy::none())
                    .build();
  if (!client) return fail("无法读取模组图标");

  IconEntries finished;
  std::mutex finished_mutex;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // `fetch_add` hands each index to exactly one worker, and a worker stops once its index is
    // past the end.
    for (std::size_t i; (i = next.fetch_add(1)) < kept->size();) {
      const std::string& address = (*kept)[i];
      const std::uint64_t now = unix_secs_from(state.clock->now());
      auto cached = read_cached_icon(state.data_dir, address);
      std::optional<std::pair<std::string, std::string>> entry;
      // The first comparison guards the unsigned subtraction: an entry dated in the future, after
      // the clock was set back, counts as stale instead of wrapping to a huge age.
      if (cached && now >= cached->checked_at && now - cached->checked_at < kIconFreshSeconds) {
        entry = cached_icon_url(*cached);
      } else {
        auto bytes = download_icon(*client, address);
        auto mime = bytes ? sniff_icon_image(*bytes) : std::nullopt;
        if (mime) {
          // The result of the write is ignored: a full disk costs the cache entry, not the icon in
          // this answer.
          Cached fresh{address, *mime, now, base64_encode(*bytes)};
          (void)state::write_file_atomically(icon_cache_path(state.data_dir, address), write_cached_icon(fresh));
          entry = cached_icon_url(fresh);
        } else if (cached) {
          // The old entry keeps its `checked_at`, so the next refresh tries the download again.
          entry = cached_icon_url(*cached);
        }
      }
      if (entry) {
        std::lock_guard guard(finished_mutex);
        finished.push_back(std::move(*entry));
      }
    }
  };
  {
    // The threads join when this block ends. Only then can `finished` be read without its mutex
    // and the cache be pruned with no worker writing to it.
    std::vector<std::jthread> workers;
    for (std::size_t i = 0; i < std::min(kIconWorkers, kept->size()); ++i) workers.emplace_back(work);
  }
  prune_mod_icon_cache(state.data_dir);
  // Entries stand in the order in which the workers finished, so callers must match them by url.
  return entries_json(finished);
}

}  // namespace quendari::content
