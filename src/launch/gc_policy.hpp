#pragma once
// Which garbage collector the game's Java runs with: the instance's choice,
// the launcher's own Java option variables, the machine and the chosen Java
// (which must first prove in a short probe that it starts with the flags).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hardware_facts.hpp"

namespace quendari::state {
struct AppState;
}

namespace quendari::launch {

struct GcDecision {
  std::string label;   // "Java 默认", "ZGC" or "G1", as the run log shows it
  std::string reason;  // a fixed sentence
  std::vector<std::string> args;
  bool replace_existing = false;
  bool operator==(const GcDecision&) const = default;
};

// What the decision reads from outside, replaceable in tests.
struct GcEnvironment {
  std::function<std::optional<std::string>(const char* name)> variable;
  std::function<platform::HardwareFacts()> hardware;
  // The real process environment and the process-wide hardware facts.
  static GcEnvironment current();
};

// Whether one argument is a collector flag (quotes around it ignored).
bool gc_flags_present(std::string_view arg);
std::vector<std::string> gc_choice_args(std::string_view collector, std::uint32_t java_major);
// Drops existing collector flags when asked, then appends the decision's arguments.
void apply_gc_decision(std::vector<std::string>& jvm_args, const GcDecision& decision);

// Read once per process; later callers get the same facts.
const platform::HardwareFacts& hardware_facts();
bool is_gc_capable_hardware(const platform::HardwareFacts& facts);

// Never fails: every problem ends in Java's own policy.
GcDecision choose_garbage_collector(state::AppState& state, std::string_view choice,
                                    const std::filesystem::path& java, std::uint32_t java_major,
                                    const GcEnvironment& environment = GcEnvironment::current());

}  // namespace quendari::launch
