#pragma once
// The assistant's runtime tables, registered on the application at start-up:
// plans waiting to be carried out and the conversation so far.
#include <string>
#include <unordered_map>
#include <vector>

#include "core/guarded.hpp"
#include "platform/app_handle.hpp"

namespace quendari::assistant {

struct AssistantPlan {
  std::string id;
};

struct ChatTurn {
  std::string role;
  std::string content;
};

struct AssistantRuntime {
  Guarded<std::unordered_map<std::string, AssistantPlan>> plans;  // by id
  Guarded<std::vector<ChatTurn>> chat_history;
};

void register_runtime(platform::AppHandle& app);

}  // namespace quendari::assistant
