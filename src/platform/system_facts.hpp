#pragma once
// Facts about the machine and the user's session that the launcher adapts to:
// the display's refresh rate, the number of logical processors and the
// language of the user interface. Each source can be replaced, so tests fix
// the machine they run on and the window shell can supply the display.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quendari::platform {

// The refresh rate of the monitor holding the main window, in whole hertz, or
// nothing when no window (or no answer) is there. Until a source is set (the
// headless build sets none) there is no answer.
using RefreshRateSource = std::function<std::optional<std::uint32_t>()>;
void set_refresh_rate_source(RefreshRateSource source);
std::optional<std::uint32_t> monitor_refresh_rate();

// Logical processors the system reports (0 when it cannot tell).
using ProcessorCountSource = std::function<unsigned()>;
void set_processor_count_source(ProcessorCountSource source);  // empty: the system's count
unsigned logical_processors();

// The user's interface language as a locale name ("zh_CN.UTF-8"): the first
// non-empty of LC_ALL, LC_MESSAGES and LANG; empty when none is set. Read from
// the environment only, so it never waits on another program.
using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;
void set_environment_reader(EnvironmentReader reader);  // empty: the process environment
std::string interface_locale_name();

}  // namespace quendari::platform
