/*
 * Turns JSON into actions and chat turns, and plans back into JSON. Reading goes through
 * StrictJsonReader: a plan's text is walked for its actions list, whose elements read_action takes
 * as objects or as positional arrays, both ending in read_action_field. A refusal is thrown from
 * within the reading, and read_whole_text hands it back as a failed Result. Writing goes through
 * plan_to_value and action_to_value, which fix the key order by the order of their assignments.
 */
#include "assistant/plan_records.hpp"

#include <algorithm>
#include <array>
#include <bitset>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "state/record_fields_reading.hpp"
#include "state/strict_json_reader.hpp"

namespace quendari::assistant {
namespace {

// The position of a name is its place in the array form and also the index used by the constants
// below and by text_field, so a reordering has to be carried through all of them.
constexpr state::Keys<14> kActionKeys = {"kind",    "read_paths", "instance_id", "name",    "version",
                                         "loader",  "memory_mb",  "path",        "content", "runtime",
                                         "code",    "elevated",   "content_kind", "project"};
constexpr std::size_t kKindField = 0;
constexpr std::size_t kReadPathsField = 1;
constexpr std::size_t kMemoryField = 6;
constexpr std::size_t kElevatedField = 11;

// Gives nullptr for 0, 1, 6 and 11, the fields that are not optional texts; read_action_field
// handles those before it dereferences the result.
std::optional<std::string>* text_field(Action& a, std::size_t index) {
  switch (index) {
    case 2: return &a.instance_id;
    case 3: return &a.name;
    case 4: return &a.version;
    case 5: return &a.loader;
    case 7: return &a.path;
    case 8: return &a.content;
    case 9: return &a.runtime;
    case 10: return &a.code;
    case 12: return &a.content_kind;
    case 13: return &a.project;
    default: return nullptr;
  }
}

// The null test must stay after kind and read_paths: these are not optional, so a null has to
// reach read_string or begin_list and be refused there. For the other fields read_null takes the
// null and the member stays empty.
void read_action_field(state::StrictJsonReader& r, Action& a, std::size_t index) {
  if (index == kKindField) {
    a.kind = r.read_string();
  } else if (index == kReadPathsField) {
    r.begin_list("a sequence");
    while (r.next_element()) a.read_paths.push_back(r.read_string());
    r.end_list();
  } else if (r.read_null()) {
    // An optional field given as null is absent.
  } else if (index == kMemoryField) {
    a.memory_mb = state::read_unsigned_as<std::uint32_t>(r);
  } else if (index == kElevatedField) {
    a.elevated = r.read_bool();
  } else {
    *text_field(a, index) = r.read_string();
  }
}

// Tests presence and not the value, so a memory_mb of 0 or an elevated of false is still written.
template <class T>
void put_if(nlohmann::ordered_json& out, const char* key, const std::optional<T>& value) {
  if (value) out[key] = *value;
}

}  // namespace

Action read_action(state::StrictJsonReader& r) {
  Action action;
  if (r.next_is_list()) {
    r.begin_list("struct Action");
    for (std::size_t i = 0; i < kActionKeys.size(); ++i) {
      // i equals the number of values already read: an array of thirteen fails at i = 13 with
      // "invalid length 13".
      if (!r.next_element())
        r.fail_here(fmt::format("invalid length {}, expected struct Action with 14 elements", i));
      read_action_field(r, action, i);
    }
    if (r.next_element()) r.fail_here("trailing elements in struct Action");
    r.end_list();
    return action;
  }
  r.begin_object("struct Action");
  std::bitset<14> seen;
  while (auto key = r.next_key()) {
    auto it = std::find(kActionKeys.begin(), kActionKeys.end(), *key);
    // The failure is thrown, so the index below is taken only from a name that was found.
    if (it == kActionKeys.end()) r.fail_after_space(fmt::format("unknown field `{}`", *key));
    const auto index = static_cast<std::size_t>(it - kActionKeys.begin());
    // Checked before the value is read. A first value of null counts too, so null followed by a
    // text under the same key is refused.
    if (seen[index]) r.fail_after_space(fmt::format("duplicate field `{}`", kActionKeys[index]));
    seen.set(index);
    r.read_colon();
    read_action_field(r, action, index);
  }
  r.end_object();
  // Only kind is required; a missing read_paths leaves an empty list and the other fields stay
  // absent.
  if (!seen[kKindField]) r.fail_here("missing field `kind`");
  return action;
}

Result<std::vector<Action>> read_plan_actions(std::string_view plan_text) {
  return state::read_whole_text(plan_text, [](state::StrictJsonReader& r) {
    // Stays empty until the key turns up, which tells a plan without actions from one with an
    // empty list and also catches a second actions key.
    std::optional<std::vector<Action>> actions;
    r.begin_object("a plan object");
    while (auto key = r.next_key()) {
      r.read_colon();
      if (*key != "actions") {
        r.skip_value();
        continue;
      }
      if (actions) r.fail_after_space("duplicate field `actions`");
      actions.emplace();
      r.begin_list("a sequence");
      while (r.next_element()) actions->push_back(read_action(r));
      r.end_list();
    }
    r.end_object();
    if (!actions) r.fail_here("missing field `actions`");
    return std::move(*actions);
  });
}

ChatTurn read_chat_turn(state::StrictJsonReader& r) {
  ChatTurn turn;
  if (r.next_is_list()) {
    r.begin_list("struct ChatTurn");
    if (!r.next_element()) r.fail_here("invalid length 0, expected struct ChatTurn with 2 elements");
    turn.role = r.read_string();
    if (!r.next_element()) r.fail_here("invalid length 1, expected struct ChatTurn with 2 elements");
    turn.content = r.read_string();
    if (r.next_element()) r.fail_here("trailing elements in struct ChatTurn");
    r.end_list();
    return turn;
  }
  constexpr state::Keys<2> keys = {"role", "content"};
  state::read_record(r, "struct ChatTurn", keys, std::bitset<2>("11"), [&](std::size_t i) {
    (i == 0 ? turn.role : turn.content) = r.read_string();
  });
  return turn;
}

// Bytes that are not valid UTF-8 become the replacement character, where dump's default handler
// would throw.
Result<ChatTurn> chat_turn_from_value(const nlohmann::json& value) {
  // The value has been parsed already; its text goes through the one reader.
  const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return state::read_whole_text(text, read_chat_turn);
}

nlohmann::ordered_json action_to_value(const Action& a) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["kind"] = a.kind;
  // An omitted list reads back as an empty one, so nothing is lost.
  if (!a.read_paths.empty()) out["read_paths"] = a.read_paths;
  put_if(out, "instance_id", a.instance_id);
  put_if(out, "name", a.name);
  put_if(out, "version", a.version);
  put_if(out, "loader", a.loader);
  put_if(out, "memory_mb", a.memory_mb);
  put_if(out, "path", a.path);
  put_if(out, "content", a.content);
  put_if(out, "runtime", a.runtime);
  put_if(out, "code", a.code);
  put_if(out, "elevated", a.elevated);
  put_if(out, "content_kind", a.content_kind);
  put_if(out, "project", a.project);
  return out;
}

nlohmann::ordered_json plan_to_value(const AssistantPlan& plan) {
  nlohmann::ordered_json actions = nlohmann::ordered_json::array();
  for (const auto& action : plan.actions) actions.push_back(action_to_value(action));
  // Unlike an action's optional fields, the plan's own are written even when empty, zero or false.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = plan.id;
  out["message"] = plan.message;
  out["actions"] = std::move(actions);
  out["created_at"] = plan.created_at;
  out["workspace"] = plan.workspace;
  out["needs_instance"] = plan.needs_instance;
  out["auto_execute"] = plan.auto_execute;
  out["request"] = plan.request;
  out["continuation"] = plan.continuation;
  return out;
}

std::string serialize_plan(const AssistantPlan& plan) {
  return plan_to_value(plan).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string plan_to_json(const AssistantPlan& plan) { return serialize_plan(plan); }

}  // namespace quendari::assistant
