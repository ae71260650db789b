#include "assistant/assistant_runtime.hpp"

namespace quendari::assistant {

void register_runtime(platform::AppHandle& app) { app.manage(std::make_shared<AssistantRuntime>()); }

}  // namespace quendari::assistant
