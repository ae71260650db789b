/*
 * Reads JSON text by pulling one value at a time from a cursor, `index_`, and stops at the first
 * error by throwing JsonReadError with a line and column. A caller opens an object or list, asks
 * for the next key or element until there is none, and then closes it; `first_` holds one flag per
 * open container to tell whether a comma is due. Values the caller does not want go through
 * skip_value, which checks the syntax but builds nothing. Whether an error is raised before or
 * after consuming a character matters, because it decides the reported column.
 */
#include "state/strict_json_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "core/utf8.hpp"

namespace quendari::state {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// These four are the characters JSON allows between tokens; the standard isspace would also let
// vertical tab and form feed through.
bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Expects a code point that is not a surrogate; parse_escape sorts those out first. For example
// 0xE9 takes the second branch and becomes C3 A9.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string quote_found_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (b < 0x20 || b == 0x7F) out += fmt::format("\\u{{{:x}}}", b);
        else out += c;
    }
  }
  out += '"';
  return out;
}

// Writes the shortest digits that read back as the same value, without an exponent and with a
// decimal point. The scientific form is taken apart into digits and exponent, and the point is
// then placed by hand.
std::string format_found_float(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc()) return "NaN";
  std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
  std::string sign;
  if (!sci.empty() && sci.front() == '-') {
    sign = "-";
    sci.remove_prefix(1);
  }
  auto e_at = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_at))
    if (c != '.') digits += c;
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_at + 1);
  // from_chars accepts a leading minus but not a plus, and to_chars writes "1e+21" with one.
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  std::string plain;
  if (exponent >= 0) {
    // The exponent plus one is the number of digits before the point. 1.5 gives digits "15" and
    // length 1, so "1.5"; 1e21 gives "1" and length 22, so 21 zeros are added before ".0".
    auto int_len = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= int_len) plain = digits + std::string(int_len - digits.size(), '0') + ".0";
    else plain = digits.substr(0, int_len) + "." + digits.substr(int_len);
  } else {
    // For 0.00025 the digits are "25" and the exponent is -4, so three zeros go between the point
    // and the digits.
    plain = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  }
  return sign + plain;
}

void StrictJsonReader::fail_at(std::size_t index, const std::string& message) const {
  std::string_view before = text_.substr(0, index);
  auto last_newline = before.rfind('\n');
  std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
  auto line = 1 + std::count(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(line_start), '\n');
  throw JsonReadError{fmt::format("{} at line {} column {}", message, line, index - line_start)};
}

void StrictJsonReader::fail_here(const std::string& message) { fail_at(index_, message); }

// Moves the cursor past white space first, so the error points at the next token and not at the
// gap before it.
void StrictJsonReader::fail_after_space(const std::string& message) {
  peek_after_space();
  fail_at(index_, message);
}

// Blames the character that was peeked at but not consumed, hence the extra one. At the end of the
// text there is no such character, and the position is held at the text's length.
void StrictJsonReader::fail_peek(const std::string& message) const {
  fail_at(std::min(text_.size(), index_ + 1), message);
}

std::optional<char> StrictJsonReader::peek() const {
  if (index_ >= text_.size()) return std::nullopt;
  return text_[index_];
}

// The end of the text and a real NUL byte look alike here. That is enough for testing against
// digits or punctuation; where the end needs its own message, peek() is used.
char StrictJsonReader::peek_or_nul() const { return index_ < text_.size() ? text_[index_] : '\0'; }

std::optional<char> StrictJsonReader::next_char() {
  if (index_ >= text_.size()) return std::nullopt;
  return text_[index_++];
}

std::optional<char> StrictJsonReader::peek_after_space() {
  while (index_ < text_.size() && is_space(text_[index_])) ++index_;
  return peek();
}

// The caller has already consumed the first letter. What follows the word is not looked at, so in
// "nullx" the x is left for the next read to refuse.
void StrictJsonReader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    auto c = next_char();
    if (!c) fail_here("EOF while parsing a value");
    if (*c != expected) fail_here("expected ident");
  }
}

// Called at the first digit (positive) or just after "-" (negative).
StrictJsonReader::Number StrictJsonReader::parse_number(bool positive) {
  // The start includes the minus sign, since parse_float_text reads the number again from the
  // text.
  std::size_t start = positive ? index_ : index_ - 1;
  auto first = next_char();
  if (!first) fail_here("EOF while parsing a value");
  std::uint64_t significand = 0;
  bool floating = false;
  if (*first == '0') {
    // A zero must stand alone before the point or exponent, so "01" is refused while "0.1" and
    // "0e1" pass.
    if (is_digit(peek_or_nul())) fail_peek("invalid number");
  } else if (*first >= '1' && *first <= '9') {
    significand = static_cast<std::uint64_t>(*first - '0');
    while (is_digit(peek_or_nul())) {
      // The limit is tested before multiplying, so the product cannot wrap. 18446744073709551615
      // still fits; with a last digit of 6 the bound drops to 1844674407370955160 and the number
      // turns into a floating one. From then on `significand` is stale and only the text counts.
      auto digit = static_cast<std::uint64_t>(peek_or_nul() - '0');
      // Beyond 64 bits the number is kept as a floating-point value.
      if (!floating && significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) floating = true;
      if (!floating) significand = significand * 10 + digit;
      eat();
    }
  } else {
    fail_here("invalid number");
  }

  if (peek_or_nul() == '.') {
    floating = true;
    eat();
    bool any_digit = false;
    while (is_digit(peek_or_nul())) {
      eat();
      any_digit = true;
    }
    if (!any_digit) {
      if (!peek()) fail_peek("EOF while parsing a value");
      fail_peek("invalid number");
    }
  }
  if (peek_or_nul() == 'e' || peek_or_nul() == 'E') {
    floating = true;
    eat();
    if (peek_or_nul() == '+' || peek_or_nul() == '-') eat();
    // At least one digit must follow the exponent mark and its optional sign. The character is
    // consumed before it is judged, so the error position includes it.
    auto c = next_char();
    if (!c) fail_here("EOF while parsing a value");
    if (!is_digit(*c)) fail_here("invalid number");
    while (is_digit(peek_or_nul())) eat();
  }

  Number n{};
  if (floating) {
    n.kind = Number::Kind::floating;
    n.f = parse_float_text(start);
  } else if (positive) {
    n.kind = Number::Kind::unsigned_int;
    n.u = significand;
  } else if (significand == 0) {
    // "-0" is not an integer of any signed width: it reads as -0.0.
    n.kind = Number::Kind::floating;
    n.f = -0.0;
  } else if (significand > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
    n.kind = Number::Kind::floating;
    n.f = -static_cast<double>(significand);
  } else {
    n.kind = Number::Kind::negative_int;
    // Negation is done in unsigned arithmetic, because 9223372036854775808 has no positive signed
    // form. That magnitude becomes the smallest 64-bit integer; one more takes the branch above
    // and is kept as a floating value.
    n.i = static_cast<std::int64_t>(0 - significand);
  }
  return n;
}

// Expects parse_number to have checked the syntax and moved the cursor to the end of the number,
// since the text from `start` to the cursor is what gets converted.
double StrictJsonReader::parse_float_text(std::size_t start) {
  std::string_view number = text_.substr(start, index_ - start);
  double value = 0;
  auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  (void)ptr;
  if (ec == std::errc()) return value;
  // Out of range: tiny values become zero, huge ones are refused.
  std::string_view mantissa = number.substr(0, number.find_first_of("eE"));
  // from_chars reports the same error for too large and too small and leaves `value` alone, so the
  // rest works out which of the two it was.
  bool negative = !mantissa.empty() && mantissa.front() == '-';
  if (negative) mantissa.remove_prefix(1);
  long long exponent = 0;
  if (auto e = number.find_first_of("eE"); e != std::string_view::npos) {
    std::string_view exp_text = number.substr(e + 1);
    bool exp_negative = !exp_text.empty() && exp_text.front() == '-';
    if (!exp_text.empty() && (exp_text.front() == '-' || exp_text.front() == '+')) exp_text.remove_prefix(1);
    // The cap keeps a very long exponent from overflowing, while staying far beyond what a double
    // can hold.
    for (char c : exp_text) exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000);
    if (exp_negative) exponent = -exponent;
  }
  auto dot = mantissa.find('.');
  std::string_view int_part = mantissa.substr(0, dot);
  auto first_nonzero = int_part.find_first_not_of('0');
  // The place of the first nonzero digit relative to the decimal point, shifted by the exponent.
  // 123e400 gives 3 + 400 = 403 and is refused; 0.001e-400 gives -2 - 400 = -402 and becomes zero.
  // The sign is enough, because values near 1 do not get here.
  long long magnitude;
  if (first_nonzero != std::string_view::npos) {
    magnitude = static_cast<long long>(int_part.size() - first_nonzero) + exponent;
  } else {
    std::string_view frac = dot == std::string_view::npos ? std::string_view() : mantissa.substr(dot + 1);
    auto nz = frac.find_first_not_of('0');
    if (nz == std::string_view::npos) return negative ? -0.0 : 0.0;
    magnitude = -static_cast<long long>(nz) + exponent;
  }
  if (magnitude > 0) fail_here("number out of range");
  return negative ? -0.0 : 0.0;
}

// Does not return. The cursor must be on the first character of the value, with white space
// skipped. Scalars are read to the end, so that the message can show them and the position lies
// behind them; a malformed scalar raises its own syntax error instead. Lists and objects are only
// named, with the cursor still in front of the bracket.
void StrictJsonReader::fail_invalid_type(std::string_view expected) {
  std::string found;
  switch (peek_or_nul()) {
    case 'n':
      eat();
      parse_ident("ull");
      found = "null";
      break;
    case 't':
      eat();
      parse_ident("rue");
      found = "boolean `true`";
      break;
    case 'f':
      eat();
      parse_ident("alse");
      found = "boolean `false`";
      break;
    case '"':
      eat();
      found = "string " + quote_found_text(parse_string(true));
      break;
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default: {
      char c = peek_or_nul();
      if (c != '-' && !is_digit(c)) fail_peek("expected value");
      if (c == '-') eat();
      // parse_number wants the cursor behind a minus sign but on the first digit of a positive
      // number, so just the minus is consumed beforehand.
      Number n = parse_number(c != '-');
      switch (n.kind) {
        case Number::Kind::unsigned_int: found = fmt::format("integer `{}`", n.u); break;
        case Number::Kind::negative_int: found = fmt::format("integer `{}`", n.i); break;
        case Number::Kind::floating: found = fmt::format("floating point `{}`", format_found_float(n.f)); break;
      }
    }
  }
  fail_here(fmt::format("invalid type: {}, expected {}", found, expected));
}

std::uint16_t StrictJsonReader::parse_hex_escape() {
  if (text_.size() - index_ < 4) {
    // Moves to the end, so that the error is reported there and not at the start of the short
    // escape.
    index_ = text_.size();
    fail_here("EOF while parsing a string");
  }
  int value = 0;
  bool valid = true;
  for (int k = 0; k < 4; ++k) {
    int h = hex_value(text_[index_ + static_cast<std::size_t>(k)]);
    // A wrong digit does not stop the loop: all four characters are consumed first, which puts the
    // error behind the whole escape. The value spoiled by the -1 is not used then.
    if (h < 0) valid = false;
    value = value * 16 + h;
  }
  index_ += 4;
  if (!valid) fail_here("invalid escape");
  return static_cast<std::uint16_t>(value);
}

// Just after the backslash. `out` is null when the string is being skipped:
// then a \u escape only has to be four hexadecimal digits.
void StrictJsonReader::parse_escape(std::string* out) {
  auto c = next_char();
  if (!c) fail_here("EOF while parsing a string");
  char plain;
  switch (*c) {
    case '"': plain = '"'; break;
    case '\\': plain = '\\'; break;
    case '/': plain = '/'; break;
    case 'b': plain = '\b'; break;
    case 'f': plain = '\f'; break;
    case 'n': plain = '\n'; break;
    case 'r': plain = '\r'; break;
    case 't': plain = '\t'; break;
    case 'u': {
      std::uint16_t unit = parse_hex_escape();
      if (!out) return;
      if (unit >= 0xDC00 && unit <= 0xDFFF) fail_here("lone leading surrogate in hex escape");
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        for (char expected : {'\\', 'u'}) {
          auto next = peek();
          if (!next) fail_here("EOF while parsing a string");
          eat();
          if (*next != expected) fail_here("unexpected end of hex escape");
        }
        std::uint16_t low = parse_hex_escape();
        if (low < 0xDC00 || low > 0xDFFF) fail_here("lone leading surrogate in hex escape");
        append_utf8(*out, 0x10000 + ((static_cast<std::uint32_t>(unit - 0xD800) << 10) | (low - 0xDC00u)));
      } else {
        append_utf8(*out, unit);
      }
      return;
    }
    default: fail_here("invalid escape");
  }
  if (out) *out += plain;
}

// Just after the opening quote.
std::string StrictJsonReader::parse_string(bool keep) {
  std::string out;
  std::size_t segment = index_;
  for (;;) {
    if (index_ >= text_.size()) fail_here("EOF while parsing a string");
    auto b = static_cast<unsigned char>(text_[index_]);
    if (b == '"') {
      if (keep) out.append(text_.substr(segment, index_ - segment));
      ++index_;
      // Checked once on the finished text, so the error is placed behind the closing quote.
      if (keep && !is_valid_utf8(out)) fail_here("invalid unicode code point");
      return out;
    }
    if (b == '\\') {
      if (keep) out.append(text_.substr(segment, index_ - segment));
      ++index_;
      parse_escape(keep ? &out : nullptr);
      segment = index_;
      continue;
    }
    if (b < 0x20) {
      // A kept string counts the control character in the error column, a skipped one stops just
      // before it.
      if (keep) ++index_;
      fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
    ++index_;
  }
}

// Accepts whole numbers from 0 to `max`. With a `max` of 255, 300 is an invalid value, and so is
// -1, while 1.0 and -0 are an invalid type because parse_number makes them floating.
std::uint64_t StrictJsonReader::read_unsigned(std::uint64_t max, std::string_view expected) {
  auto c = peek_after_space();
  if (!c) fail_peek("EOF while parsing a value");
  Number n{};
  if (*c == '-') {
    eat();
    n = parse_number(false);
  } else if (is_digit(*c)) {
    n = parse_number(true);
  } else {
    fail_invalid_type(expected);
  }
  switch (n.kind) {
    case Number::Kind::unsigned_int:
      if (n.u > max) fail_here(fmt::format("invalid value: integer `{}`, expected {}", n.u, expected));
      return n.u;
    case Number::Kind::negative_int:
      fail_here(fmt::format("invalid value: integer `{}`, expected {}", n.i, expected));
    case Number::Kind::floating:
      fail_here(fmt::format("invalid type: floating point `{}`, expected {}", format_found_float(n.f), expected));
  }
  // Each kind above returns or throws, so this line is not reached.
  return 0;
}

bool StrictJsonReader::read_bool() {
  auto c = peek_after_space();
  if (!c) fail_peek("EOF while parsing a value");
  if (*c == 't') {
    eat();
    parse_ident("rue");
    return true;
  }
  if (*c == 'f') {
    eat();
    parse_ident("alse");
    return false;
  }
  fail_invalid_type("a boolean");
}

std::string StrictJsonReader::read_string() {
  auto c = peek_after_space();
  if (!c) fail_peek("EOF while parsing a value");
  if (*c != '"') fail_invalid_type("a string");
  eat();
  return parse_string(true);
}

// On false only white space has been consumed, so the caller can go on to read the value as
// something else. A value that starts with n but is not null throws.
bool StrictJsonReader::read_null() {
  if (peek_after_space() != 'n') return false;
  eat();
  parse_ident("ull");
  return true;
}

bool StrictJsonReader::next_is_list() { return peek_after_space() == '['; }

void StrictJsonReader::begin_object(std::string_view expected) {
  auto c = peek_after_space();
  if (!c) fail_peek("EOF while parsing a value");
  if (*c != '{') fail_invalid_type(expected);
  eat();
  // True means that no member has been asked for yet, so no comma is due. end_object takes the
  // flag off again, which ties each begin to one end.
  first_.push_back(true);
}

// After a key the caller has to call read_colon and then read or skip the value before asking
// again. The closing brace is seen but not consumed; that is left to end_object.
std::optional<std::string> StrictJsonReader::next_key() {
  auto c = peek_after_space();
  if (c == '}') return std::nullopt;
  // A comma counts as a separator only after a first member. In "{," it falls through to the next
  // branch and is refused as a key that is not a string.
  if (c == ',' && !first_.back()) {
    eat();
    c = peek_after_space();
  } else if (c) {
    if (!first_.back()) fail_peek("expected `,` or `}`");
    first_.back() = false;
  } else {
    fail_peek("EOF while parsing an object");
  }
  if (!c) fail_peek("EOF while parsing a value");
  // Reached after a comma, since a brace without one has already returned above.
  if (*c == '}') fail_peek("trailing comma");
  if (*c != '"') fail_peek("key must be a string");
  eat();
  return parse_string(true);
}

void StrictJsonReader::read_colon() {
  auto c = peek_after_space();
  if (!c) fail_peek("EOF while parsing an object");
  if (*c != ':') fail_peek("expected `:`");
  eat();
}

void StrictJsonReader::end_object() {
  auto c = peek_after_space();
  if (!c) fail_peek("EOF while parsing an object");
  // Matters when the caller closes the object without having asked for keys until there were none.
  if (*c == ',') fail_peek("trailing comma");
  if (*c != '}') fail_peek("trailing characters");
  eat();
  first_.pop_back();
}

void StrictJsonReader::begin_list(std::string_view expected) {
  auto c = peek_after_space();
  if (!c) fail_peek("EOF while parsing a value");
  if (*c != '[') fail_invalid_type(expected);
  eat();
  first_.push_back(true);
}

// On true the cursor is on the first character of the element, which the caller must read or skip
// before asking again. On false the bracket is left for end_list. For "[,1]" the answer is true,
// and reading the element then fails on the comma.
bool StrictJsonReader::next_element() {
  auto c = peek_after_space();
  if (c == ']') return false;
  if (c == ',' && !first_.back()) {
    eat();
    c = peek_after_space();
  } else if (c) {
    if (!first_.back()) fail_peek("expected `,` or `]`");
    first_.back() = false;
  } else {
    fail_peek("EOF while parsing a list");
  }
  if (!c) fail_peek("EOF while parsing a value");
  if (*c == ']') fail_peek("trailing comma");
  return true;
}

void StrictJsonReader::end_list() {
  auto c = peek_after_space();
  if (!c) fail_peek("EOF while parsing a list");
  if (*c != ']') fail_peek("trailing characters");
  eat();
  first_.pop_back();
}

// Follows the grammar of parse_number from the same starting point, but computes no value. There
// is thus no range check, and 1e999 is accepted in a skipped value.
void StrictJsonReader::skip_number() {
  auto c = next_char();
  if (c == '0') {
    if (is_digit(peek_or_nul())) fail_peek("invalid number");
  } else if (c && *c >= '1' && *c <= '9') {
    while (is_digit(peek_or_nul())) eat();
  } else {
    fail_here("invalid number");
  }
  if (peek_or_nul() == '.') {
    eat();
    bool any_digit = false;
    while (is_digit(peek_or_nul())) {
      eat();
      any_digit = true;
    }
    if (!any_digit) fail_peek("invalid number");
  }
  if (peek_or_nul() == 'e' || peek_or_nul() == 'E') {
    eat();
    if (peek_or_nul() == '+' || peek_or_nul() == '-') eat();
    auto d = peek();
    if (!d || !is_digit(*d)) {
      // Consumed first, so the position includes the wrong character as it does in parse_number.
      if (d) eat();
      fail_here("invalid number");
    }
    while (is_digit(peek_or_nul())) eat();
  }
}

// Iterative, so that a deeply nested unknown value cannot exhaust the stack.
void StrictJsonReader::skip_value() {
  // Takes one byte per level. In [1,{"a":[]}] it holds "[{" when the inner list is reached; the
  // three closing brackets then empty it and end the loop.
  std::string open;  // enclosing "[" and "{" still open, innermost last
  for (;;) {
    auto c = peek_after_space();
    if (!c) fail_peek("EOF while parsing a value");
    std::optional<char> frame;
    switch (*c) {
      case 'n': eat(); parse_ident("ull"); break;
      case 't': eat(); parse_ident("rue"); break;
      case 'f': eat(); parse_ident("alse"); break;
      case '-': eat(); skip_number(); break;
      case '"': eat(); parse_string(false); break;
      case '[':
      case '{':
        eat();
        frame = *c;
        break;
      default:
        if (!is_digit(*c)) fail_peek("expected value");
        skip_number();
    }

    // After a complete value: close what ends here, or step to the next member.
    char current;
    bool accept_comma;
    // A bracket just opened may close at once but may not start with a comma. After a complete
    // value the container around it is taken off the stack, and a comma is allowed.
    if (frame) {
      current = *frame;
      accept_comma = false;
    } else {
      if (open.empty()) return;
      current = open.back();
      open.pop_back();
      accept_comma = true;
    }
    for (;;) {
      auto d = peek_after_space();
      if (!d) fail_peek(current == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
      if (*d == ',' && accept_comma) {
        eat();
        break;
      }
      bool closes = (*d == ']' && current == '[') || (*d == '}' && current == '{');
      if (!closes) {
        if (accept_comma) fail_peek(current == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
        // The first member of a new container starts here, and the outer loop judges it. A stray
        // comma, as in "[,", is refused there with "expected value".
        break;
      }
      eat();
      if (open.empty()) return;
      // The closed container was itself a value, so the one around it is looked at next. This lets
      // a run such as "]}]" be closed without leaving the inner loop.
      current = open.back();
      open.pop_back();
      accept_comma = true;
    }
    // Each object member starts with a key and a colon, read here so that the outer loop always
    // begins at a value.
    if (current == '{') {
      auto k = peek_after_space();
      if (!k) fail_peek("EOF while parsing an object");
      if (*k != '"') fail_peek("key must be a string");
      eat();
      parse_string(false);
      read_colon();
    }
    // Put back because the container is still open and another value in it follows.
    open.push_back(current);
  }
}

// To be called after the outermost value: only white space may follow it.
void StrictJsonReader::finish() {
  if (peek_after_space()) fail_peek("trailing characters");
}

}  // namespace quendari::state
