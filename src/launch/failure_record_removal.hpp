#pragma once
// Dropping an instance's failure records when the instance is deleted for good.
#include <string_view>

#include "core/result.hpp"
#include "launch/launch_runtime.hpp"

namespace quendari::launch {

// "故障记录锁定失败" when the table cannot be taken.
Status remove_instance_failures(LaunchRuntime& runtime, std::string_view instance_id);

}  // namespace quendari::launch
