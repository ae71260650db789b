#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "state/file_safety.hpp"

namespace quendari::state {

namespace fs = std::filesystem;

namespace {

// Each ill-formed stretch becomes one U+FFFD (ICU follows the maximal-subpart
// practice the Unicode standard recommends).
std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  std::int32_t pos = 0;
  while (pos < length) {
    const std::int32_t start = pos;
    UChar32 c = 0;
    U8_NEXT(data, pos, length, c);
    if (c < 0) {
      out.append("\xEF\xBF\xBD");
    } else {
      out.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(pos - start)));
    }
  }
  return out;
}

bool is_forbidden_in_name(UChar32 c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  return std::u32string_view(U"/\\:<>\"|?*").find(static_cast<char32_t>(c)) != std::u32string_view::npos;
}

}  // namespace

// Files on Linux differ by every byte of their names, so texts are compared
// exactly: folding case, or reading a backslash (an ordinary name byte here)
// as a separator, would call two distinct files the same.
bool same_path(const fs::path& a, const fs::path& b) {
  std::error_code ec_a, ec_b;
  const fs::path canonical_a = fs::canonical(a, ec_a);
  const fs::path canonical_b = fs::canonical(b, ec_b);
  if (!ec_a && !ec_b) return canonical_a == canonical_b;
  return a.native() == b.native();
}

std::string strip_verbatim_prefix(std::string_view text) {
  constexpr std::string_view kVerbatimUnc = "\\\\?\\UNC\\";
  constexpr std::string_view kVerbatim = "\\\\?\\";
  if (text.starts_with(kVerbatimUnc)) return "\\\\" + std::string(text.substr(kVerbatimUnc.size()));
  if (text.starts_with(kVerbatim)) return std::string(text.substr(kVerbatim.size()));
  return std::string(text);
}

std::string display_path(const fs::path& path) { return strip_verbatim_prefix(utf8_lossy(path.native())); }

bool is_valid_version_id(std::string_view id) {
  if (id.empty() || id.size() > 180 || id == "." || id == "..") return false;
  bool only_white_space = true;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(id.data());
  const auto length = static_cast<std::int32_t>(id.size());
  std::int32_t pos = 0;
  while (pos < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, pos, length, c);
    // Not text at all: cannot become a file name that is shown and stored.
    if (c < 0) return false;
    if (is_forbidden_in_name(c)) return false;
    if (!u_isUWhiteSpace(c)) only_white_space = false;
  }
  return !only_white_space;
}

}  // namespace quendari::state
