/*
 * Answers questions about the machine through replaceable callbacks kept in one mutex-guarded
 * object. Each setter swaps a callback in under the lock; each query copies its callback out under
 * the lock and calls the copy afterwards. With no callback set, the refresh rate has no answer,
 * while the other two ask the system.
 */
#include "platform/system_facts.hpp"

#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

namespace quendari::platform {

namespace {

struct Sources {
  std::mutex mutex;
  RefreshRateSource refresh_rate;
  ProcessorCountSource processors;
  EnvironmentReader environment;
};

Sources& sources() {
  static Sources instance;
  return instance;
}

// Returns a copy so that the callback runs with the mutex free; a callback that calls a setter
// would otherwise deadlock.
template <class F>
F current(F Sources::*member) {
  auto& all = sources();
  std::lock_guard lock(all.mutex);
  return all.*member;
}

template <class F>
void replace(F Sources::*member, F value) {
  auto& all = sources();
  std::lock_guard lock(all.mutex);
  all.*member = std::move(value);
}

}  // namespace

void set_refresh_rate_source(RefreshRateSource source) { replace(&Sources::refresh_rate, std::move(source)); }

std::optional<std::uint32_t> monitor_refresh_rate() {
  auto source = current(&Sources::refresh_rate);
  // Calling an empty std::function would throw, so absence is answered first.
  if (!source) return std::nullopt;
  return source();
}

void set_processor_count_source(ProcessorCountSource source) { replace(&Sources::processors, std::move(source)); }

unsigned logical_processors() {
  auto source = current(&Sources::processors);
  return source ? source() : std::thread::hardware_concurrency();
}

void set_environment_reader(EnvironmentReader reader) { replace(&Sources::environment, std::move(reader)); }

std::string interface_locale_name() {
  auto reader = current(&Sources::environment);
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::optional<std::string> value;
    // A reader replaces the process environment entirely: when it returns nothing, getenv is not
    // tried for that name.
    if (reader) {
      value = reader(name);
    } else if (const char* raw = std::getenv(name)) {
      value = std::string(raw);
    }
    if (value && !value->empty()) return *value;
  }
  return {};
}

}  // namespace quendari::platform
