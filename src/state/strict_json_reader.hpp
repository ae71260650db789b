#pragma once
// A pull reader over the bytes of a JSON text for reading typed records
// strictly: exact unsigned widths, null only where the caller asks for it,
// unknown values skipped without limits on their nesting. Every refusal names
// the fault and ends with " at line L column C" (columns count bytes).
//
// Refusals are thrown as JsonReadError; the record readers catch them and hand
// the text on as a Result, so nothing of this escapes the state folder.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quendari::state {

struct JsonReadError {
  std::string message;
};

class StrictJsonReader {
 public:
  explicit StrictJsonReader(std::string_view text) : text_(text) {}

  // Values of a given type; `expected` names the type in refusals ("u32",
  // "struct Settings").
  std::uint64_t read_unsigned(std::uint64_t max, std::string_view expected);
  bool read_bool();
  std::string read_string();

  // True (and the word consumed) when the next value is null.
  bool read_null();
  // Whether the next value is a list (nothing consumed), for records that
  // also come in an array form.
  bool next_is_list();

  // Objects: begin_object consumes "{"; next_key answers the next key (its
  // colon not yet read) or nothing at "}", which end_object then consumes.
  void begin_object(std::string_view expected);
  std::optional<std::string> next_key();
  void read_colon();
  void end_object();

  // Lists: begin_list consumes "["; next_element answers false at "]".
  void begin_list(std::string_view expected);
  bool next_element();
  void end_list();

  // Reads any value and drops it.
  void skip_value();

  // Only white space may follow the top-level value.
  void finish();

  // Refusal at the current position, after white space has been skipped.
  [[noreturn]] void fail_after_space(const std::string& message);
  // Refusal at the current position.
  [[noreturn]] void fail_here(const std::string& message);

 private:
  struct Number {
    enum class Kind { unsigned_int, negative_int, floating } kind;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
  };

  std::optional<char> peek_after_space();
  std::optional<char> peek() const;
  char peek_or_nul() const;
  void eat() { ++index_; }
  std::optional<char> next_char();

  [[noreturn]] void fail_at(std::size_t index, const std::string& message) const;
  [[noreturn]] void fail_peek(const std::string& message) const;
  [[noreturn]] void fail_invalid_type(std::string_view expected);

  void parse_ident(std::string_view rest);
  Number parse_number(bool positive);
  double parse_float_text(std::size_t start);
  std::string parse_string(bool keep);
  void parse_escape(std::string* out);
  std::uint16_t parse_hex_escape();
  void skip_number();

  std::string_view text_;
  std::size_t index_ = 0;
  std::vector<bool> first_;  // per open object or list: no member read yet
};

// How a refusal shows a text that was found: quoted, with Rust-like escapes.
std::string quote_found_text(std::string_view text);
// How a refusal shows a floating-point number: plain decimal, never an
// exponent, always with a decimal point.
std::string format_found_float(double value);

}  // namespace quendari::state
