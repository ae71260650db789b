/*
 * Turns the JSON of a search filter into a Filter, or into a refusal text naming the first problem
 * met. Each key is looked up in one field table, whose index picks the reader for its value and
 * marks it as seen. Only the shape is checked here: lengths, the offset limit and the category and
 * sort lists are not applied.
 */
#include "content/catalog_filter.hpp"

#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "state/command_rejections.hpp"

namespace quendari::content {

namespace {

using nlohmann::json;

// The order is relied on in read_filter: the switch uses these positions, and the fields from
// index 2 on are the required ones. It is also the order shown in the unknown-field text.
constexpr std::array<std::string_view, 6> kFields = {"kind", "instance_id", "query", "category", "sort", "offset"};

std::string expected_fields() {
  std::string text;
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (i) text += ", ";
    text += fmt::format("`{}`", kFields[i]);
  }
  return text;
}

std::optional<std::string> read_text(const json& value, std::string& out) {
  if (!value.is_string()) return state::invalid_type_detail(value, "a string");
  out = value.get<std::string>();
  return std::nullopt;
}

// Accepts 0 to 4294967295. 4294967296 and -1 are refused as invalid values, while 1.0 or "1" is
// refused as the wrong type.
std::optional<std::string> read_u32(const json& value, std::uint32_t& out) {
  if (value.is_number_unsigned()) {
    auto v = value.get<std::uint64_t>();
    if (v > std::numeric_limits<std::uint32_t>::max()) return state::invalid_value_detail(value, "u32");
    out = static_cast<std::uint32_t>(v);
    return std::nullopt;
  }
  // Reached by signed integers, such as negative numbers or values built from a C++ int.
  if (value.is_number_integer()) {
    auto v = value.get<std::int64_t>();
    if (v < 0 || v > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()))
      return state::invalid_value_detail(value, "u32");
    out = static_cast<std::uint32_t>(v);
    return std::nullopt;
  }
  return state::invalid_type_detail(value, "u32");
}

}  // namespace

Result<Filter> read_filter(const json& value, std::string_view command) {
  auto refuse = [&](const std::string& detail) { return fail(state::invalid_args_text("filter", command, detail)); };
  if (!value.is_object()) return refuse(state::invalid_type_detail(value, "struct Filter"));
  Filter filter;
  std::array<bool, kFields.size()> seen{};
  for (const auto& [key, member] : value.items()) {
    std::size_t index = 0;
    while (index < kFields.size() && kFields[index] != key) ++index;
    if (index == kFields.size()) return refuse(fmt::format("unknown field `{}`, expected one of {}", key, expected_fields()));
    seen[index] = true;
    std::optional<std::string> problem;
    switch (index) {
      case 0: problem = read_text(member, filter.kind); break;
      case 1:
        // Null leaves the identifier unset, the same as leaving the key out.
        if (!member.is_null()) {
          std::string id;
          problem = read_text(member, id);
          filter.instance_id = std::move(id);
        }
        break;
      case 2: problem = read_text(member, filter.query); break;
      case 3: problem = read_text(member, filter.category); break;
      case 4: problem = read_text(member, filter.sort); break;
      default: problem = read_u32(member, filter.offset); break;
    }
    if (problem) return refuse(*problem);
  }
  // `kind` and `instance_id` have defaults; the other four must be given.
  for (std::size_t i = 2; i < kFields.size(); ++i)
    if (!seen[i]) return refuse(fmt::format("missing field `{}`", kFields[i]));
  // Folds "" into "no instance", so later code has one case to test.
  if (filter.instance_id && filter.instance_id->empty()) filter.instance_id.reset();
  return filter;
}

}  // namespace quendari::content
