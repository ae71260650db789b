#pragma once
// Reading the arguments the dispatcher has already checked for shape.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quendari::accounts {

// The text under `key`, or nothing when it is absent or null.
inline std::optional<std::string> optional_text_arg(const nlohmann::json& args, std::string_view key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

inline std::string text_arg(const nlohmann::json& args, std::string_view key) {
  return optional_text_arg(args, key).value_or(std::string());
}

}  // namespace quendari::accounts
