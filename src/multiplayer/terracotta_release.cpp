/*
 * Reads a JSON record into a TerracottaRelease and keeps one such record for the whole process.
 * Each value's JSON type is checked before it is converted, so a wrong type becomes an error
 * result and not an exception. The record is loaded on the first request, under a mutex, and
 * callers get copies. A missing record and an invalid one look the same to them: nullopt.
 */
#include "multiplayer/terracotta_release.hpp"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "multiplayer/terracotta_release_data.hpp"

namespace quendari::multiplayer {
namespace {

using nlohmann::json;

constexpr const char* kBadRecord = "增强直连组件记录无效。";

// The type test must come first, since get_ref throws on a value that is not a string. Upper-case
// digits are refused, so a digest has one spelling.
bool is_digest(const json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Such names become single path components, so "bin/tool" and ".." are both refused. NUL needs its
// own search, because the C string with the other characters would end at it.
bool is_plain_name(const json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return !text.empty() && text != "." && text != ".." && text.find_first_of("/\\:") == std::string::npos &&
         text.find('\0') == std::string::npos;
}

bool is_text(const json& record, const char* key) { return record.contains(key) && record[key].is_string(); }
// The parser stores whole numbers from 0 up as unsigned, so -1, 1.5 and "100" all fail here.
bool is_size(const json& record, const char* key) {
  return record.contains(key) && record[key].is_number_unsigned();
}

// The mutex guards both fields; `loaded` tells "not looked yet" from "looked and found none".
struct Pin {
  std::mutex mutex;
  bool loaded = false;
  std::optional<TerracottaRelease> release;
};

Pin& pin() {
  static Pin instance;
  return instance;
}

std::optional<TerracottaRelease> load_pin() {
#ifdef QUENDARI_TEST_HOOKS
  // An empty variable counts as unset. A file that cannot be read gives empty text, which fails to
  // parse, so the answer is no record and not the compiled-in one.
  if (const char* file = std::getenv("QUENDARI_TERRACOTTA_PIN"); file && *file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto release = parse_terracotta_release(text.str());
    return release ? std::optional(std::move(*release)) : std::nullopt;
  }
#endif
  const std::string_view compiled = generated::kTerracottaReleaseText;
  if (compiled.find_first_not_of(" \t\r\n") == std::string_view::npos) return std::nullopt;
  auto release = parse_terracotta_release(compiled);
  return release ? std::optional(std::move(*release)) : std::nullopt;
}

}  // namespace

Result<TerracottaRelease> parse_terracotta_release(std::string_view text) {
  // With exceptions off, a syntax error gives a discarded value, which is not an object and fails
  // the next test.
  const auto record = json::parse(text, nullptr, false);
  if (!record.is_object()) return fail(kBadRecord);
  for (const char* key : {"version", "library_version", "platform", "archive_name", "archive_url"})
    if (!is_text(record, key)) return fail(kBadRecord);
  if (!is_size(record, "archive_size") || !record.contains("archive_sha256") || !is_digest(record["archive_sha256"]))
    return fail(kBadRecord);
  if (record["platform"] != kToolPlatform || !is_plain_name(record["archive_name"])) return fail(kBadRecord);
  if (!record.contains("members") || !record["members"].is_array() || record["members"].empty())
    return fail(kBadRecord);

  TerracottaRelease out;
  out.version = record["version"];
  out.library_version = record["library_version"];
  out.platform = record["platform"];
  out.archive_name = record["archive_name"];
  out.archive_url = record["archive_url"];
  out.archive_size = record["archive_size"];
  out.archive_sha256 = record["archive_sha256"];
  for (const auto& member : record["members"]) {
    if (!member.is_object() || !member.contains("name") || !is_plain_name(member["name"]) || !is_size(member, "size") ||
        !member.contains("sha256") || !is_digest(member["sha256"]))
      return fail(kBadRecord);
    // Compares with the members already taken, so a repeated name fails at its second entry.
    for (const auto& seen : out.members)
      if (seen.name == member["name"]) return fail(kBadRecord);
    out.members.push_back({member["name"], member["size"], member["sha256"]});
  }
  // The version is also a folder name in terracotta_release_dir, so it must be a plain name too.
  if (!is_plain_name(record["version"])) return fail(kBadRecord);
  return out;
}

std::optional<TerracottaRelease> pinned_terracotta_release() {
  auto& state = pin();
  std::lock_guard lock(state.mutex);
  // The lock is held while loading, so callers arriving together load once; a failed load is
  // remembered and not tried again.
  if (!state.loaded) {
    state.release = load_pin();
    state.loaded = true;
  }
  return state.release;
}

#ifdef QUENDARI_TEST_HOOKS
void set_pinned_terracotta_release(std::optional<TerracottaRelease> release) {
  auto& state = pin();
  std::lock_guard lock(state.mutex);
  state.release = std::move(release);
  // Keeps a later request from loading over the value set here, even when that value is nullopt.
  state.loaded = true;
}
#endif

}  // namespace quendari::multiplayer
