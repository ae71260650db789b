/*
 * Builds JSON text in one growing string, with a stack of open objects and lists that decides
 * where commas, line breaks and indentation go. The calls must nest properly: key() and the
 * closing calls use the top of the stack, so they need an open level, and each key must be
 * followed by its value.
 */
#include "state/json_text_writer.hpp"

#include <fmt/format.h>

namespace quendari::state {

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (b < 0x20) {
          out += "\\u00";
          out += hex[b >> 4];
          out += hex[b & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void JsonTextWriter::new_line(std::size_t depth) {
  if (layout_ == JsonLayout::compact) return;
  out_ += '\n';
  for (std::size_t i = 0; i < depth; ++i) out_ += indent_unit_;
}

void JsonTextWriter::before_value() {
  // key() has already written the comma, the line break and the indentation for this member, so
  // its value follows directly.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (level.has_members) out_ += ',';
  level.has_members = true;
  new_line(levels_.size());
}

void JsonTextWriter::key(std::string_view name) {
  Level& level = levels_.back();
  if (level.has_members) out_ += ',';
  level.has_members = true;
  new_line(levels_.size());
  append_json_string(out_, name);
  out_ += layout_ == JsonLayout::pretty ? ": " : ":";
  after_key_ = true;
}

void JsonTextWriter::open(char bracket, bool is_object) {
  before_value();
  out_ += bracket;
  levels_.push_back(Level{is_object});
}

void JsonTextWriter::close(char bracket) {
  // Read before the pop discards it. An empty container stays closed up as {} or [], and otherwise
  // the bracket goes on its own line at the parent's depth.
  bool had_members = levels_.back().has_members;
  levels_.pop_back();
  if (had_members) new_line(levels_.size());
  out_ += bracket;
}

void JsonTextWriter::begin_object() { open('{', true); }
void JsonTextWriter::end_object() { close('}'); }
void JsonTextWriter::begin_list() { open('[', false); }
void JsonTextWriter::end_list() { close(']'); }

void JsonTextWriter::string(std::string_view text) {
  before_value();
  append_json_string(out_, text);
}

void JsonTextWriter::number(std::uint64_t value) {
  before_value();
  out_ += fmt::format("{}", value);
}

void JsonTextWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void JsonTextWriter::null() {
  before_value();
  out_ += "null";
}

}  // namespace quendari::state
