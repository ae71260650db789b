/*
 * Decides whether a path from a pack may be used inside an instance, going segment by segment over
 * its text without touching the disk. Unsafe forms are refused at once, while a reserved device
 * name is reported only after the whole path has been read.
 */
#include "import/pack_target_path.hpp"

#include <string>

namespace quendari::import {
namespace {

bool has_control_character(std::string_view segment) {
  for (std::size_t i = 0; i < segment.size(); ++i) {
    const auto b = static_cast<unsigned char>(segment[i]);
    if (b < 0x20 || b == 0x7F) return true;
    // U+0080..U+009F
    if (b == 0xC2 && i + 1 < segment.size() && static_cast<unsigned char>(segment[i + 1]) <= 0x9F) return true;
  }
  return false;
}

// With no dot, find gives npos and the whole segment is the stem.
bool is_reserved(std::string_view segment) {
  std::string stem(segment.substr(0, segment.find('.')));
  for (char& c : stem)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
  return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '0' && stem[3] <= '9';
}

}  // namespace

Status check_pack_target_path(std::string_view path) {
  if (path.empty() || path.size() > 1024) return fail(kUnsafePackPath);
  // The length of 3 is given so that the NUL counts as one of the characters searched for.
  if (path.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) return fail(kUnsafePackPath);
  if (path.front() == '/') return fail(kUnsafePackPath);
  bool reserved = false;
  for (std::size_t start = 0;;) {
    const auto slash = path.find('/', start);
    const auto segment = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // An empty segment also covers a trailing slash: "mods/" ends in one and is refused.
    if (segment.empty() || segment == "." || segment == ".." || segment.back() == '.' || segment.back() == ' ' ||
        has_control_character(segment) || segment.find_first_of("<>\"|?*") != std::string_view::npos)
      return fail(kUnsafePackPath);
    reserved = reserved || is_reserved(segment);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (reserved) return fail(kReservedPackName);
  return ok();
}

}  // namespace quendari::import
