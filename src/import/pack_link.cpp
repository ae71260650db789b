/*
 * Turns a small dropped text file into a pack address. Three readings are tried in order: a "URL="
 * line, a property list, then the whole text. The content decides, not the file extension, and
 * whichever reading wins must still pass the download address check.
 */
#include "import/pack_link.hpp"

#include <re2/re2.h>

#include "core/unicode_trim.hpp"
#include "core/utf8.hpp"
#include "import/dropped_file_open.hpp"
#include "import/pack_download_url.hpp"

namespace quendari::import {
namespace {

// An Internet shortcut's "URL=" line.
std::optional<std::string_view> shortcut_address(std::string_view text) {
  while (!text.empty()) {
    // Without a further line break, end is npos and substr takes the rest. Trimming also drops the
    // "\r" of Windows line ends.
    const auto end = text.find('\n');
    const auto line = trim_unicode_whitespace(text.substr(0, end));
    if (line.starts_with("URL=")) return trim_unicode_whitespace(line.substr(4));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// The XML property list of a .webloc file.
std::optional<std::string> property_list_address(std::string_view text) {
  static const RE2 pattern(R"((?s)<key>URL</key>\s*<string>([^<]+)</string>)");
  std::string address;
  if (!RE2::PartialMatch(text, pattern, &address)) return std::nullopt;
  // Only this entity is decoded: "?a=1&amp;b=2" becomes "?a=1&b=2".
  RE2::GlobalReplace(&address, "&amp;", "&");
  return address;
}

std::string_view whole_text_address(std::string_view text) {
  text = trim_unicode_whitespace(text);
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

}  // namespace

Result<std::string> read_pack_link(const std::filesystem::path& path) {
  auto file = open_dropped_file(path);
  if (!file) return fail(file.error());
  if (file->size > kPackLinkMaxBytes) return fail("整合包链接文件过大");
  // One byte above the limit is requested, so an oversized file shows as 65,537 bytes instead of
  // being cut off unnoticed.
  auto bytes = formats::read_up_to(*file, 0, kPackLinkMaxBytes + 1);
  if (!bytes || !is_valid_utf8(*bytes)) return fail("链接文件不是 UTF-8 文本");
  // Grown since it was measured.
  if (bytes->size() > kPackLinkMaxBytes) return fail("整合包链接文件过大");
  std::string address;
  if (auto line = shortcut_address(*bytes)) {
    address = *line;
  } else if (auto listed = property_list_address(*bytes)) {
    address = std::move(*listed);
  } else {
    address = whole_text_address(*bytes);
  }
  return check_pack_download_url(address);
}

}  // namespace quendari::import
