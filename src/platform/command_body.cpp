#include "platform/command_body.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace quendari::platform {
namespace {

struct TooDeep {};

}  // namespace

Result<nlohmann::json> parse_command_body(std::string_view text) {
  // The callback sees each container open with the number of containers
  // around it; leaving by an exception stops the parse at the first one too deep.
  auto bound = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                       event == nlohmann::json::parse_event_t::array_start;
    if (opens && depth >= kMaxCommandBodyDepth) throw TooDeep{};
    return true;
  };
  try {
    return nlohmann::json::parse(text, bound);
  } catch (const TooDeep&) {
    return fail(fmt::format("request body nests deeper than {} levels", kMaxCommandBodyDepth));
  } catch (const nlohmann::json::exception& e) {
    return fail(fmt::format("request body is not valid JSON: {}", e.what()));
  }
}

}  // namespace quendari::platform
