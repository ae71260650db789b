/*
 * Erases, under the table's lock, the records whose instance id matches exactly; finding none is
 * also a success.
 */
#include "launch/failure_record_removal.hpp"

namespace quendari::launch {

Status remove_instance_failures(LaunchRuntime& runtime, std::string_view instance_id) {
  auto errors = runtime.game_errors.lock();
  if (!errors) return fail("故障记录锁定失败");
  std::erase_if(**errors, [&](const auto& entry) { return entry.second.instance_id == instance_id; });
  return ok();
}

}  // namespace quendari::launch
