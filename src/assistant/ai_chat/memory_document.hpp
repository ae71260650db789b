#pragma once
// The machine's memory as the AI documents carry it.
#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "platform/memory_status.hpp"

namespace quendari::ai_chat {

// {"available_mb", "pressure", "total_mb"}, or null when it cannot be read.
nlohmann::json memory_document();

#ifdef QUENDARI_TEST_HOOKS
// Test seam: the status to report instead of the machine's (nothing: back to
// the machine), so documents can be compared byte for byte.
void set_memory_status_for_testing(std::optional<platform::MemoryStatus> status);
#endif

}  // namespace quendari::ai_chat
