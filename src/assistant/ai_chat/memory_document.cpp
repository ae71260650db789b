/*
 * Reads the machine's memory status and converts it to JSON, giving null when the read fails; with
 * test hooks, a status set beforehand takes precedence over the machine's.
 */
#include "assistant/ai_chat/memory_document.hpp"

#include <mutex>

#include <nlohmann/json.hpp>

namespace quendari::ai_chat {
namespace {

#ifdef QUENDARI_TEST_HOOKS
std::mutex test_mutex;
std::optional<platform::MemoryStatus> test_status;
#endif

}  // namespace

#ifdef QUENDARI_TEST_HOOKS
void set_memory_status_for_testing(std::optional<platform::MemoryStatus> status) {
  std::lock_guard lock(test_mutex);
  test_status = std::move(status);
}
#endif

nlohmann::json memory_document() {
#ifdef QUENDARI_TEST_HOOKS
  {
    // The inner block releases the mutex before the platform is asked.
    std::lock_guard lock(test_mutex);
    if (test_status) return platform::memory_status_to_value(*test_status);
  }
#endif
  auto status = platform::memory_status();
  if (!status) return nullptr;
  return platform::memory_status_to_value(*status);
}

}  // namespace quendari::ai_chat
