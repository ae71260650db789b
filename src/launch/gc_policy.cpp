/*
 * Decides which garbage collector flags the game's Java gets and applies them to its argument
 * list. choose_garbage_collector asks in turn about the Java option variables, the instance's
 * choice, the hardware (for "auto"), the Java version and last the probe; the first that objects
 * ends in keep_java_policy with a reason for the run log. apply_gc_decision then carries the
 * result out. gc_flags_present serves both ends, finding flags in the variables and in the
 * arguments to be replaced.
 */
#include "launch/gc_policy.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "launch/gc_probe.hpp"
#include "launch/processor_generation.hpp"

namespace quendari::launch {

namespace {

constexpr const char* kJavaDefault = "Java 默认";
constexpr const char* kReasonEnvironment = "Java 环境变量已指定回收器，保留现有设置，避免多个回收器参数冲突。";
constexpr const char* kReasonHardware =
    "自动模式：硬件未满足 16GB 内存、8 个物理核心及较新处理器的条件，保留 Java 原策略。";
constexpr const char* kReasonDefault = "实例选择了 Java 默认回收器。";
// The {} takes the Java major version. The text is formatted through fmt::runtime, so a wrong
// placeholder shows up only when it runs, not when compiling.
constexpr const char* kReasonJavaTooOld = "当前 Java {} 不支持所选回收器，保留 Java 原策略。";
constexpr const char* kReasonProbeFailed = "当前 Java 未通过回收器能力检查，保留 Java 原策略。";
constexpr const char* kReasonChosen = "使用实例中选择的回收器，当前 Java 已通过能力检查。";
constexpr const char* kReasonAuto = "自动模式：硬件符合条件，当前 Java 已通过 ZGC 能力检查。";

// Names without their "-XX:+" or "-XX:-" prefix, compared whole and case-sensitively.
// ZGenerational is no collector, but it belongs to UseZGC and has to go when that is replaced. The
// array size must match the entries: a spare empty one would match a bare "-XX:+".
constexpr std::array<std::string_view, 10> kCollectorFlags = {
    "UseZGC",          "UseG1GC",          "UseSerialGC",  "UseParallelGC", "UseParallelOldGC",
    "UseConcMarkSweepGC", "UseParNewGC", "UseShenandoahGC", "UseEpsilonGC", "ZGenerational"};

// 15.5 GiB, half a GiB under the 16GB that kReasonHardware names, so a machine reporting slightly
// less than 16384 MiB still qualifies.
constexpr std::uint64_t kCapableMib = 15872;
constexpr std::uint32_t kCapableCores = 8;

// Pieces of a value split at runs of Unicode white space.
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t start = 0;
  for (std::int32_t i = 0; i < length;) {
    // U8_NEXT moves i past the code point, so its start is kept here. For "a", U+3000, "b" the
    // space begins at byte 1 and ends before byte 4: the piece is bytes 0 to 1 and the next one
    // starts at 4.
    const std::int32_t at = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && u_isUWhiteSpace(c)) {
      // Within a run of spaces at equals start, so no empty pieces are made.
      if (at > start) pieces.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
      start = i;
    }
  }
  if (length > start) pieces.push_back(text.substr(static_cast<std::size_t>(start)));
  return pieces;
}

bool environment_names_collector(const GcEnvironment& environment) {
  for (const char* name : {"JAVA_TOOL_OPTIONS", "JDK_JAVA_OPTIONS", "_JAVA_OPTIONS"}) {
    const auto value = environment.variable(name);
    // A value that is not valid UTF-8 is passed over whole, even if a collector flag stands in it.
    if (!value || !is_valid_utf8(*value)) continue;
    for (auto piece : split_white_space(*value))
      if (gc_flags_present(piece)) return true;
  }
  return false;
}

// With no arguments of its own, such a decision can at most remove flags. Callers ask for that
// when the choice is "default", which leaves the collector to Java.
GcDecision keep_java_policy(std::string reason, bool replace_existing = false) {
  return GcDecision{kJavaDefault, std::move(reason), {}, replace_existing};
}

}  // namespace

GcEnvironment GcEnvironment::current() {
  return GcEnvironment{
      [](const char* name) -> std::optional<std::string> {
        // The value is copied at once, since a later change to the environment may invalidate
        // getenv's pointer.
        const char* value = std::getenv(name);
        if (!value) return std::nullopt;
        return std::string(value);
      },
      [] { return hardware_facts(); }};
}

bool gc_flags_present(std::string_view arg) {
  const auto quote = [](char c) { return c == '\'' || c == '"'; };
  while (!arg.empty() && quote(arg.front())) arg.remove_prefix(1);
  while (!arg.empty() && quote(arg.back())) arg.remove_suffix(1);
  // Turning a collector off counts as well as turning it on. For "-XX:-UseZGC" in quotes, the
  // quotes go first, then the five prefix characters, and "UseZGC" is looked up.
  if (!arg.starts_with("-XX:+") && !arg.starts_with("-XX:-")) return false;
  arg.remove_prefix(5);
  return std::find(kCollectorFlags.begin(), kCollectorFlags.end(), arg) != kCollectorFlags.end();
}

std::vector<std::string> gc_choice_args(std::string_view collector, std::uint32_t java_major) {
  if (collector == "zgc") {
    std::vector<std::string> args{"-XX:+UseZGC"};
    // Generational ZGC exists from 21; from 23 it is the only mode.
    if (java_major == 21 || java_major == 22) args.emplace_back("-XX:+ZGenerational");
    return args;
  }
  if (collector == "g1") return {"-XX:+UseG1GC"};
  return {};
}

void apply_gc_decision(std::vector<std::string>& jvm_args, const GcDecision& decision) {
  // Removal comes first; the decision's own arguments are collector flags too and would otherwise
  // be erased with the old ones.
  if (decision.replace_existing) std::erase_if(jvm_args, [](const std::string& a) { return gc_flags_present(a); });
  jvm_args.insert(jvm_args.end(), decision.args.begin(), decision.args.end());
}

const platform::HardwareFacts& hardware_facts() {
  static const platform::HardwareFacts facts = platform::read_hardware_facts();
  return facts;
}

bool is_gc_capable_hardware(const platform::HardwareFacts& facts) {
  if (facts.installed_mib < kCapableMib || facts.physical_cores < kCapableCores) return false;
  return is_newer_processor(facts.processor_name);
}

GcDecision choose_garbage_collector(state::AppState& state, std::string_view choice,
                                    const std::filesystem::path& java, std::uint32_t java_major,
                                    const GcEnvironment& environment) {
  // The variables win over an explicit choice, because two collectors selected at once keep Java
  // from starting.
  if (environment_names_collector(environment)) return keep_java_policy(kReasonEnvironment, choice == "default");

  std::string_view collector;
  if (choice == "auto") {
    if (!is_gc_capable_hardware(environment.hardware())) return keep_java_policy(kReasonHardware);
    collector = "zgc";
  } else if (choice == "zgc" || choice == "g1") {
    collector = choice;
  } else {
    // An unknown choice such as "parallel" gets the same reason as "default", but existing flags
    // are left in place.
    return keep_java_policy(kReasonDefault, choice == "default");
  }

  // Before Java 15 ZGC was experimental and needed an unlocking flag, which gc_choice_args does
  // not add.
  const std::uint32_t needed = collector == "zgc" ? 15 : 8;
  if (java_major < needed) return keep_java_policy(fmt::format(fmt::runtime(kReasonJavaTooOld), java_major));

  auto args = gc_choice_args(collector, java_major);
  // Comes last because it may start a Java process and wait for it. The arguments probed are the
  // very ones returned, so the game gets what was tested.
  if (!gc_capability(state, java, java_major, args)) return keep_java_policy(kReasonProbeFailed);
  return GcDecision{collector == "zgc" ? "ZGC" : "G1", choice == "auto" ? kReasonAuto : kReasonChosen,
                    std::move(args), true};
}

}  // namespace quendari::launch
