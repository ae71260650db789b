/*
 * Each lookup builds on the one before it, so a miss travels up as null and ends as nullopt.
 */
#include "core/json_members.hpp"

#include <nlohmann/json.hpp>

namespace quendari {

const nlohmann::json* json_member(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  // Points into value itself, so it must not outlive that value or the member's removal.
  return it == value.end() ? nullptr : &*it;
}

const std::string* json_text_member(const nlohmann::json& value, std::string_view key) {
  const nlohmann::json* member = json_member(value, key);
  // get_ptr answers null for another type instead of throwing.
  return member ? member->get_ptr<const std::string*>() : nullptr;
}

std::optional<std::string> json_text_copy(const nlohmann::json& value, std::string_view key) {
  const std::string* text = json_text_member(value, key);
  if (!text) return std::nullopt;
  return *text;
}

}  // namespace quendari
