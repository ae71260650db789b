#pragma once
// Fault injection for the metadata reads of state.json during loading. Tests
// run as root, where permission errors cannot be provoked for real. Nothing
// else sets it.
namespace quendari::state {

// Every later metadata read of state.json fails with `error_number` (0: off).
void inject_state_metadata_fault(int error_number);

}  // namespace quendari::state
