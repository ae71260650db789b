#pragma once
// Writes JSON text in the launcher's file layout: members in the order they
// are written, pretty with a given indentation unit or compact, only the
// quote, the backslash and control characters escaped, no final line break.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quendari::state {

enum class JsonLayout { pretty, compact };

class JsonTextWriter {
 public:
  explicit JsonTextWriter(JsonLayout layout = JsonLayout::pretty, std::string indent_unit = "  ")
      : layout_(layout), indent_unit_(std::move(indent_unit)) {}

  void begin_object();
  void key(std::string_view name);
  void end_object();
  void begin_list();
  void end_list();

  void string(std::string_view text);
  void number(std::uint64_t value);
  void boolean(bool value);
  void null();

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  struct Level {
    bool is_object;
    bool has_members = false;
  };
  void before_value();
  void open(char bracket, bool is_object);
  void close(char bracket);
  void new_line(std::size_t depth);

  JsonLayout layout_;
  std::string indent_unit_;
  std::string out_;
  std::vector<Level> levels_;
  bool after_key_ = false;
};

// The text as a quoted JSON string with the layout's escapes.
void append_json_string(std::string& out, std::string_view text);

}  // namespace quendari::state
