/*
 * Turns the update service's JSON into a Feed and judges it against the running version. read_feed
 * only checks the shape; evaluate_update_feed checks versions, address and signature, cuts texts
 * and lists to fixed limits and selects the history, giving an UpdateCheck. Cached records pass
 * through the same evaluation, so a rule changed there also decides which stored packages stay
 * usable. update_check_json then renders the check.
 */
#include "update/update_check.hpp"

#include <algorithm>
#include <bitset>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/unicode_trim.hpp"
#include "core/utf8.hpp"
#include "net/https_url_check.hpp"
#include "state/record_fields_reading.hpp"
#include "update/semantic_version.hpp"

namespace quendari::update {
namespace {

constexpr const char* kInvalidFeed = "更新服务返回了无效信息";
constexpr std::size_t kMaxNotes = 200;
constexpr std::size_t kMaxHistory = 64;
constexpr std::size_t kMaxChanges = 20;
constexpr std::size_t kMaxTextChars = 500;
constexpr std::size_t kMaxUrlBytes = 4096;
constexpr std::size_t kMaxSignatureBytes = 8192;

std::vector<std::string> read_strings(state::StrictJsonReader& r) {
  std::vector<std::string> out;
  r.begin_list("a sequence");
  while (r.next_element()) out.push_back(r.read_string());
  r.end_list();
  return out;
}

ReleaseNotes read_release_notes(state::StrictJsonReader& r) {
  ReleaseNotes notes;
  static constexpr state::Keys<2> keys{"version", "changes"};
  // The index is the position in keys, so the order of the names and the branches below must
  // change together.
  state::read_record(r, "struct ReleaseNotes", keys, std::bitset<2>("11"), [&](std::size_t i) {
    if (i == 0) notes.version = r.read_string();
    else notes.changes = read_strings(r);
  });
  return notes;
}

// Trims white space and every leading "v".
std::optional<SemanticVersion> parse_feed_version(std::string_view text) {
  // The parser itself refuses spaces and a leading "v", so " v0.7.0" only becomes 0.7.0 here. A
  // capital "V" is not removed and still fails.
  text = trim_unicode_whitespace(text);
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  return parse_semantic_version(text);
}

// Repaired to valid UTF-8 first, then cut by characters, so no character is split.
std::string cut_text(const std::string& text) { return std::string(utf8_prefix(utf8_lossy(text), kMaxTextChars)); }

std::vector<std::string> cut_texts(const std::vector<std::string>& texts, std::size_t max_count) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < texts.size() && i < max_count; ++i) out.push_back(cut_text(texts[i]));
  return out;
}

// Picks the notes between the running and the latest version, oldest first. If latest is not newer
// than running, no version fits and the list is empty.
std::vector<ReleaseNotes> select_history(const std::vector<ReleaseNotes>& history, const SemanticVersion& running,
                                         const SemanticVersion& latest) {
  struct Kept {
    SemanticVersion version;
    ReleaseNotes notes;
  };
  std::vector<Kept> kept;
  for (const auto& entry : history) {
    // Counts kept entries before sorting and before repeats are dropped: the first 64 fitting
    // entries in feed order win, and the result can be shorter.
    if (kept.size() == kMaxHistory) break;
    auto version = parse_feed_version(entry.version);
    // Keeps running < version <= latest: between 0.6.22 and 0.7.0, 0.6.23 and 0.7.0 stay, 0.6.22
    // and 0.7.1 go. An unreadable version drops its entry without failing the check.
    if (!version || precedence(*version, running) <= 0 || precedence(*version, latest) > 0) continue;
    kept.push_back({*version, ReleaseNotes{version->text(), cut_texts(entry.changes, kMaxChanges)}});
  }
  // Stable, so entries of equal rank stay in feed order and the earlier of two neighbours with the
  // same text survives below. Texts that differ only in build metadata rank equal but are both
  // kept.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Kept& a, const Kept& b) { return precedence(a.version, b.version) < 0; });
  std::vector<ReleaseNotes> out;
  for (auto& k : kept)
    if (out.empty() || out.back().version != k.notes.version) out.push_back(std::move(k.notes));
  return out;
}

}  // namespace

Result<Feed> read_feed(std::string_view body) {
  state::StrictJsonReader r(body);
  try {
    Feed feed;
    static constexpr state::Keys<7> keys{"latest_version", "force_update",    "download_url",   "silent_update",
                                         "signature",      "release_notes", "release_history"};
    // A bitset reads its text from the right, so the set bits are 0 to 2, the positions of
    // latest_version, force_update and download_url. A key inserted in the middle shifts both this
    // mask and the cases.
    state::read_record(r, "struct Feed", keys, std::bitset<7>("0000111"), [&](std::size_t i) {
      switch (i) {
        case 0: feed.latest_version = r.read_string(); break;
        case 1: feed.force_update = r.read_bool(); break;
        case 2: feed.download_url = r.read_string(); break;
        case 3: feed.silent_update = r.read_bool(); break;
        case 4: feed.signature = r.read_string(); break;
        case 5: feed.release_notes = read_strings(r); break;
        default:
          r.begin_list("a sequence");
          while (r.next_element()) feed.release_history.push_back(read_release_notes(r));
          r.end_list();
      }
    });
    r.finish();
    return feed;
  } catch (const state::JsonReadError&) {
    // Every reader error becomes this one message; the detail is dropped.
    return fail(kInvalidFeed);
  }
}

Result<UpdateCheck> evaluate_update_feed(const Feed& feed, std::string_view running_version) {
  auto running = parse_semantic_version(running_version);
  if (!running) return fail("无法读取当前软件版本");
  auto latest = parse_feed_version(feed.latest_version);
  if (!latest) return fail("更新服务的最新版本格式不正确，请联系发行方。");
  auto address = net::parse_download_address(feed.download_url);
  if (!address) return fail("更新服务尚未配置有效的下载地址。");
  // The limits apply to the serialized address, since that form is passed on in the check, not the
  // feed's own text.
  if (address->serialized.size() > kMaxUrlBytes || address->scheme != "https" || !address->has_host ||
      address->has_credentials)
    return fail("更新下载地址必须是有效的 HTTPS 更新包地址。");

  UpdateCheck check;
  check.available = precedence(*latest, *running) > 0;
  // Only a newer version needs a signature, so a feed that offers nothing new passes without one.
  // Trimming serves the test for emptiness; the length limit and the stored value use the text as
  // received.
  if (check.available && (trim_unicode_whitespace(feed.signature).empty() ||
                          feed.signature.size() > kMaxSignatureBytes))
    return fail("更新包签名缺失或无效，请联系发行方补齐 .sig 文件。");
  check.current_version = running->text();
  check.latest_version = latest->text();
  // Silent wins over forced: with both set in the feed, force_update is false and silent_update
  // true. Without a newer version nothing is forced.
  check.force_update = check.available && feed.force_update && !feed.silent_update;
  check.silent_update = feed.silent_update;
  check.download_url = address->serialized;
  check.checked_at = unix_secs_now();
  check.release_notes = cut_texts(feed.release_notes, kMaxNotes);
  check.release_history = select_history(feed.release_history, *running, *latest);
  check.signature = feed.signature;
  return check;
}

// The signature is left out of the answer, so whoever needs it must take it from the UpdateCheck.
nlohmann::ordered_json update_check_json(const UpdateCheck& check) {
  // Made an array explicitly, so an empty history is written as [] and not as null.
  nlohmann::ordered_json history = nlohmann::ordered_json::array();
  for (const auto& entry : check.release_history)
    history.push_back({{"version", entry.version}, {"changes", entry.changes}});
  return {{"current_version", check.current_version},
          {"latest_version", check.latest_version},
          {"available", check.available},
          {"force_update", check.force_update},
          {"silent_update", check.silent_update},
          {"download_url", check.download_url},
          {"checked_at", check.checked_at},
          {"release_notes", check.release_notes},
          {"release_history", std::move(history)}};
}

}  // namespace quendari::update
