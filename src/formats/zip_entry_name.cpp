/*
 * Splits a name at its slashes and runs a fixed ladder of tests over the whole name and its
 * pieces, stopping at the first refusal. The order carries a precondition: piece_incompatible
 * reads the last character of a piece, so piece_unsafe must have refused empty pieces first.
 * Encryption and the Unix type are looked at once the name has passed, and no state is kept
 * between calls.
 */
#include "formats/zip_entry_name.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

namespace quendari::formats {
namespace {

// Trailing slashes go first, so "region/" gives one piece, while "a//b" keeps its empty middle
// piece. "" and "/" both give a single empty piece, never an empty list. The views point into the
// caller's characters and must not outlive them.
std::vector<std::string_view> pieces_of(std::string_view name) {
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = name.find('/', start);
    pieces.push_back(name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return pieces;
}

// A character below U+0020 or in U+007F..U+009F (the C1 controls are the
// two-byte UTF-8 sequences C2 80..C2 9F).
bool has_control(std::string_view piece) {
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const auto c = static_cast<unsigned char>(piece[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < piece.size()) {
      const auto next = static_cast<unsigned char>(piece[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

bool piece_unsafe(std::string_view piece) {
  return piece.empty() || piece == "." || piece == ".." || has_control(piece);
}

// Compares what precedes the first dot, in lower case: "nul.txt" is reserved, "console.txt" is
// not. "com0" fails the digit range and "com10" the length of 4.
bool reserved_device_name(std::string_view piece) {
  std::string stem(piece.substr(0, piece.find('.')));
  std::ranges::transform(stem, stem.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
  return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '1' && stem[3] <= '9';
}

bool piece_incompatible(std::string_view piece) {
  if (piece.back() == '.' || piece.back() == ' ') return true;
  if (piece.find_first_of("<>\"|?*") != std::string_view::npos) return true;
  return reserved_device_name(piece);
}

}  // namespace

bool zip_path_is_enclosed(std::string_view name) {
  if (name.starts_with('/') || name.starts_with('\\')) return false;
  if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') return false;
  // Folders entered minus folders left: "a/../../b" runs 1, 0, -1 and is refused at the second
  // "..".
  long depth = 0;
  for (auto piece : pieces_of(name)) {
    if (piece == "..") {
      if (--depth < 0) return false;
    } else if (!piece.empty() && piece != ".") {
      ++depth;
    }
  }
  return true;
}

Result<std::string> check_zip_entry_name(const ZipEntryInfo& entry) {
  const std::string_view name = entry.name;
  if (name.size() > kZipMaxNameBytes) return fail(kZipUnsafePath);
  // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
  if (name.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) return fail(kZipUnsafePath);
  if (name.starts_with('/')) return fail(kZipUnsafePath);
  const auto pieces = pieces_of(name);
  if (std::ranges::any_of(pieces, piece_unsafe)) return fail(kZipUnsafePath);
  if (static_cast<std::size_t>(std::ranges::count(name, '/')) > kZipMaxSlashes) return fail(kZipUnsafePath);
  if (!zip_path_is_enclosed(name)) return fail(kZipUnsafePath);
  if (std::ranges::any_of(pieces, piece_incompatible)) return fail(kZipIncompatibleName);
  if (entry.encrypted) return fail(kZipEncrypted);
  if (entry.unix_mode) {
    const std::uint32_t type = *entry.unix_mode & 0xF000;
    // Type 0 passes because a mode such as 0644 records permissions alone. 0x4000 is a directory
    // and 0x8000 a regular file.
    if (type != 0 && type != 0x4000 && type != 0x8000) return fail(kZipSpecialEntry);
  }
  return std::string(name);
}

}  // namespace quendari::formats
