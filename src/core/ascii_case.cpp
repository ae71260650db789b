/*
 * Folds only the bytes A to Z, so UTF-8 bytes pass through unchanged and no locale has a say.
 */
#include "core/ascii_case.hpp"

namespace quendari {

bool starts_with_ascii_nocase(std::string_view text, std::string_view lower_prefix) {
  // Keeps text[i] in range below.
  if (text.size() < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
    char c = text[i];
    // 'Q' is 81, and 81 - 65 + 97 = 113, which is 'q'.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_prefix[i]) return false;
  }
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace quendari
