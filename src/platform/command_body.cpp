#include "platform/command_body.hpp"

#include <set>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace quendari::platform {
namespace {

struct TooDeep {};

// Binary values come only from binary formats, never from JSON text.
constexpr std::uint64_t kRepeatedKeySubtype = 0x5144;

struct RepeatedKey {
  std::vector<std::string> argument_path;  // keys down to the argument
  std::string key;
};

void mark_argument(nlohmann::json& body, const RepeatedKey& repeated) {
  nlohmann::json* value = &body;
  for (const auto& step : repeated.argument_path) {
    if (!value->is_object() || !value->contains(step)) return;
    value = &(*value)[step];
  }
  *value = nlohmann::json::binary(std::vector<std::uint8_t>(repeated.key.begin(), repeated.key.end()),
                                  kRepeatedKeySubtype);
}

}  // namespace

std::optional<std::string> repeated_key_marker(const nlohmann::json& value) {
  if (!value.is_binary() || !value.get_binary().has_subtype() ||
      value.get_binary().subtype() != kRepeatedKeySubtype)
    return std::nullopt;
  const auto& bytes = value.get_binary();
  return std::string(bytes.begin(), bytes.end());
}

Result<nlohmann::json> parse_command_body(std::string_view text, int arguments_depth) {
  std::vector<std::set<std::string>> open_objects;  // the keys seen in each open object
  std::vector<std::string> path;                     // the latest key at each depth
  std::optional<RepeatedKey> repeated;
  // The callback sees each container open with the number of containers
  // around it, and each key with the number of containers it is in; leaving
  // by an exception stops the parse at the first one too deep.
  auto bound = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    const bool opens = event == Event::object_start || event == Event::array_start;
    if (opens && depth >= kMaxCommandBodyDepth) throw TooDeep{};
    if (event == Event::object_start) open_objects.emplace_back();
    if (event == Event::object_end && !open_objects.empty()) open_objects.pop_back();
    if (event == Event::key && depth >= 1 && !open_objects.empty()) {
      auto key = parsed.get<std::string>();
      if (path.size() < static_cast<std::size_t>(depth)) path.resize(static_cast<std::size_t>(depth));
      path[static_cast<std::size_t>(depth) - 1] = key;
      const bool seen = !open_objects.back().insert(key).second;
      if (seen && depth > arguments_depth && !repeated)
        repeated = RepeatedKey{{path.begin(), path.begin() + arguments_depth}, std::move(key)};
    }
    return true;
  };
  try {
    auto body = nlohmann::json::parse(text, bound);
    if (repeated) mark_argument(body, *repeated);
    return body;
  } catch (const TooDeep&) {
    return fail(fmt::format("request body nests deeper than {} levels", kMaxCommandBodyDepth));
  } catch (const nlohmann::json::exception& e) {
    return fail(fmt::format("request body is not valid JSON: {}", e.what()));
  }
}

}  // namespace quendari::platform
