/*
 * Holds a call's JSON arguments against the command's declared ones and stops at the first
 * problem. `check_arguments` walks the declared keys, finds each value and passes it to
 * `type_problem`, which leaves the number ranges to `integer_problem`. The two helpers return just
 * the detail of what is wrong; `check_arguments` adds the key and the command name. The arguments
 * are read and never changed.
 */
#include "app/command_arguments.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/command_body.hpp"
#include "state/command_rejections.hpp"

namespace quendari::app {
namespace {

using nlohmann::json;

// Checks that an integer fits [min, max]; the decoder message otherwise.
std::optional<std::string> integer_problem(const json& value, std::int64_t min, std::uint64_t max,
                                           std::string_view name) {
  // Must come before the signed test, because `is_number_integer` is true for unsigned values too:
  // 2^63 read as int64 would turn negative and be refused as a u64.
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() > max) return state::invalid_value_detail(value, name);
    return std::nullopt;
  }
  if (value.is_number_integer()) {
    auto v = value.get<std::int64_t>();
    // The sign is tested before the cast, since -1 cast to unsigned would become 2^64 - 1. For a
    // u32, -1 already fails against the minimum of 0.
    if (v < min || (v > 0 && static_cast<std::uint64_t>(v) > max)) return state::invalid_value_detail(value, name);
    return std::nullopt;
  }
  // Floating-point numbers end here as well, so 3.0 is refused although it is whole.
  return state::invalid_type_detail(value, name);
}

// The decoder's message for a value that does not fit the type, or nothing.
std::optional<std::string> type_problem(const json& value, ArgType type) {
  switch (type) {
    case ArgType::text:
      if (value.is_string()) return std::nullopt;
      return state::invalid_type_detail(value, "a string");
    case ArgType::boolean:
      if (value.is_boolean()) return std::nullopt;
      return state::invalid_type_detail(value, "a boolean");
    case ArgType::i32:
      return integer_problem(value, std::numeric_limits<std::int32_t>::min(),
                             static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()), "i32");
    case ArgType::u32:
      return integer_problem(value, 0, std::numeric_limits<std::uint32_t>::max(), "u32");
    case ArgType::u64:
      return integer_problem(value, 0, std::numeric_limits<std::uint64_t>::max(), "u64");
    case ArgType::text_list:
      if (!value.is_array()) return state::invalid_type_detail(value, "a sequence");
      for (const auto& item : value)
        if (!item.is_string()) return state::invalid_type_detail(item, "a string");
      return std::nullopt;
    case ArgType::object:
      if (value.is_object()) return std::nullopt;
      return state::invalid_type_detail(value, "a map");
    case ArgType::list:
      if (value.is_array()) return std::nullopt;
      return state::invalid_type_detail(value, "a sequence");
  }
  return std::nullopt;
}

}  // namespace

Status check_arguments(const CommandSpec& command, const json& args) {
  for (const auto& arg : command.args) {
    const json* value = nullptr;
    if (args.is_object()) {
      auto it = args.find(std::string(arg.key));
      if (it != args.end()) value = &*it;
    }
    // A null for a required key is not treated as missing: it goes on to the type check and is
    // reported as a wrong type.
    if (!value || (value->is_null() && !arg.required)) {
      if (arg.required) return fail(state::missing_key_text(command.name, arg.key));
      continue;
    }
    if (auto repeated = platform::repeated_key_marker(*value))
      return fail(state::invalid_args_text(arg.key, command.name, "duplicate field `" + *repeated + "`"));
    if (auto problem = type_problem(*value, arg.type))
      return fail(state::invalid_args_text(arg.key, command.name, *problem));
  }
  return ok();
}

}  // namespace quendari::app
