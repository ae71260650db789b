/*
 * Prepares launch arguments as text in the codeset Java will decode. The arguments are quoted line
 * by line and joined, the whole text is checked as UTF-8, and it is then returned as it is or
 * passed through iconv. The length estimate stands apart and measures the same arguments for a
 * start without the file.
 */
#include "launch/argument_file.hpp"

#include <iconv.h>

#include <cerrno>

#include "core/utf8.hpp"

namespace quendari::launch {

namespace {

constexpr const char* kUnrepresentable = "启动参数中有当前 Java 编码无法表示的文字。";
constexpr const char* kEncodingFailed = "启动参数编码失败。";

// Ignores ASCII case, hyphens and underscores, so UTF-8, utf_8 and UTF8 all match.
bool is_utf8_codeset(std::string_view codeset) {
  std::string lower;
  for (char c : codeset) {
    if (c == '-' || c == '_') continue;
    lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return lower == "utf8";
}

// Converts without any fallback character: a character with no form in the
// codeset refuses the whole text.
Result<std::string> convert(const std::string& text, std::string_view codeset) {
  const std::string target(codeset);
  iconv_t cd = ::iconv_open(target.c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return fail(kEncodingFailed);
  std::string out;
  // iconv wants a pointer to writable input, hence the copy.
  std::string input = text;
  char* in_ptr = input.data();
  std::size_t in_left = input.size();
  char block[4096];
  Status status = ok();
  while (in_left > 0) {
    char* out_ptr = block;
    std::size_t out_left = sizeof block;
    const std::size_t done = ::iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    // Added before the error checks, because iconv may have written output ahead of the character
    // it stopped at.
    out.append(block, sizeof block - out_left);
    if (done != static_cast<std::size_t>(-1)) continue;
    // The block is merely full: in_ptr has moved on, so the next round continues from there.
    if (errno == E2BIG) continue;
    status = fail(errno == EILSEQ ? kUnrepresentable : kEncodingFailed);
    break;
  }
  if (status) {
    char* out_ptr = block;
    std::size_t out_left = sizeof block;
    // Ends any shift state the codeset keeps.
    if (::iconv(cd, nullptr, nullptr, &out_ptr, &out_left) == static_cast<std::size_t>(-1)) status = fail(kEncodingFailed);
    out.append(block, sizeof block - out_left);
  }
  ::iconv_close(cd);
  if (!status) return fail(status.error());
  return out;
}

}  // namespace

std::string quote_argument_line(std::string_view arg) {
  std::string line = "\"";
  for (char c : arg) {
    switch (c) {
      case '\\': line += "\\\\"; break;
      case '"': line += "\\\""; break;
      case '\n': line += "\\n"; break;
      case '\r': line += "\\r"; break;
      case '\t': line += "\\t"; break;
      default: line += c;
    }
  }
  line += "\"\n";
  return line;
}

Result<std::string> check_argument_encoding(const std::vector<std::string>& args, std::string_view codeset) {
  std::string text;
  for (const auto& arg : args) text += quote_argument_line(arg);
  // Checking the joined text is enough, since the quotes between arguments keep stray bytes of two
  // arguments from forming one character.
  if (!is_valid_utf8(text)) return fail(kUnrepresentable);
  if (is_utf8_codeset(codeset)) return text;
  return convert(text, codeset);
}

std::size_t estimated_command_line_length(const std::vector<std::string>& args) {
  std::size_t total = 0;
  // Falls back to the byte count when no UTF-16 length is available. For example, -cp and a.jar
  // give 6 + 8 = 14.
  for (const auto& arg : args) total += utf16_length(arg).value_or(arg.size()) + 3;
  return total;
}

}  // namespace quendari::launch
