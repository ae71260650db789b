/*
 * Fills in the Java executable and the heap size of a launch context. A Java chosen in the options
 * is probed and checked, otherwise a runtime is obtained for the required major; ctx.version,
 * ctx.options and ctx.online must be set before that. On failure java_executable or heap_mb keeps
 * its earlier value.
 */
#include "launch/launch_identity.hpp"

#include <fmt/format.h>

#include "install/java_runtime.hpp"
#include "launch/auto_memory.hpp"
#include "launch/java_major_memo.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace quendari::launch {

std::uint64_t required_java_major(const nlohmann::json& version) {
  const auto java = version.find("javaVersion");
  if (java == version.end() || !java->is_object()) return 8;
  const auto major = java->find("majorVersion");
  if (major == java->end() || !major->is_number_integer()) return 8;
  // A JSON integer can be held as signed, and get<uint64_t> would turn -3 into a huge major.
  if (!major->is_number_unsigned() && major->get<std::int64_t>() < 0) return 8;
  return major->get<std::uint64_t>();
}

bool java_major_accepted(std::uint64_t candidate, std::uint64_t required) {
  // Required 21 accepts 25 but not 17; required 16 accepts 16 alone.
  return candidate == required || (required >= 17 && candidate > required);
}

Status settle_java(state::AppState& state, LaunchContext& ctx) {
  ctx.required_java = required_java_major(ctx.version);
  if (!ctx.options.java_path.empty()) {
    const std::uint64_t major = memoized_java_major(ctx.options.java_path, state.timeouts.java_probe);
    if (!java_major_accepted(major, ctx.required_java))
      return fail(fmt::format("所选 Java {} 不兼容所需 Java {}，请在其他设置中重新选择或改用自动选择。", major,
                              ctx.required_java));
    ctx.java_executable = ctx.options.java_path;
    return ok();
  }
  auto java = install::ensure_java_runtime(state, ctx.required_java, ctx.online, runtime::make_cancel_flag());
  if (!java) return fail(java.error());
  ctx.java_executable = *java;
  return ok();
}

Status settle_memory(const LaunchEnvironment& env, LaunchContext& ctx) {
  // 0 stands for automatic. Another value is used as it is, without asking for the machine's
  // memory.
  if (ctx.instance.memory_mb != 0) {
    ctx.heap_mb = ctx.instance.memory_mb;
    return ok();
  }
  auto status = env.memory ? env.memory() : platform::memory_status();
  if (!status) return fail(status.error());
  // Exactly "Fabric": the loader name as the instance records it.
  ctx.heap_mb = auto_memory_mb(*status, ctx.instance.loader == "Fabric");
  return ok();
}

}  // namespace quendari::launch
