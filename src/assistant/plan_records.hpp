#pragma once
// The records of the assistant's conversation: one proposed step (Action), a
// plan of them (AssistantPlan) and an earlier turn (ChatTurn), with their JSON
// forms. Plans live in memory only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace quendari::state {
class StrictJsonReader;
}

namespace quendari::assistant {

struct Action {
  std::string kind{};
  std::vector<std::string> read_paths{};
  std::optional<std::string> instance_id{};
  std::optional<std::string> name{};
  std::optional<std::string> version{};
  std::optional<std::string> loader{};
  std::optional<std::uint32_t> memory_mb{};
  std::optional<std::string> path{};
  std::optional<std::string> content{};
  std::optional<std::string> runtime{};
  std::optional<std::string> code{};
  std::optional<bool> elevated{};
  std::optional<std::string> content_kind{};
  std::optional<std::string> project{};

  bool operator==(const Action&) const = default;
};

struct ChatTurn {
  std::string role;
  std::string content;

  bool operator==(const ChatTurn&) const = default;
};

struct AssistantPlan {
  std::string id;
  std::string message;
  std::vector<Action> actions;
  std::uint64_t created_at = 0;
  std::string workspace;
  bool needs_instance = false;
  bool auto_execute = false;
  std::string request;
  std::uint8_t continuation = 0;

  bool operator==(const AssistantPlan&) const = default;
};

// One action, as an object of the fourteen field names (each at most once, no
// other key; null = absent) or as an array of the fourteen values in field
// order. Refusals are thrown as state::JsonReadError.
Action read_action(state::StrictJsonReader& reader);

// The `actions` list of a plan object written as JSON text; every other
// member is skipped. Fails with the reader's description.
Result<std::vector<Action>> read_plan_actions(std::string_view plan_text);

// A turn as an object with `role` and `content` (texts, each at most once;
// other keys ignored) or as the array [role, content].
ChatTurn read_chat_turn(state::StrictJsonReader& reader);
Result<ChatTurn> chat_turn_from_value(const nlohmann::json& value);

// The action as an object in field order, absent fields and an empty
// `read_paths` left out.
nlohmann::ordered_json action_to_value(const Action& action);
nlohmann::ordered_json plan_to_value(const AssistantPlan& plan);
// Compact JSON text of the plan, keys in field order.
std::string serialize_plan(const AssistantPlan& plan);
// The answer of the commands that hand out a plan.
std::string plan_to_json(const AssistantPlan& plan);

}  // namespace quendari::assistant
