#pragma once
// Reading the state records from JSON text, strictly: unknown keys dropped,
// repeated keys, missing required keys, wrong types and out-of-range numbers
// refused with the reader's message (ending with line and column).
#include <string_view>

#include "core/result.hpp"
#include "state/records.hpp"

namespace quendari::state {

Result<Database> read_database(std::string_view json_text);
// A single instance, as kept in the archived-instance files.
Result<Instance> read_instance(std::string_view json_text);

}  // namespace quendari::state
