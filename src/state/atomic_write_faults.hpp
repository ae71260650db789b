#pragma once
// Fault injection for write_file_atomically. Tests run as root, where real
// permission and disk errors cannot be provoked, so they ask the writer to
// fail at a chosen step with a chosen error number. Nothing else sets it.
namespace quendari::state {

enum class AtomicWriteStep { none, create_temp, write, flush, rename };

// Every later atomic write fails at `step` with `error_number` until reset
// with AtomicWriteStep::none.
void inject_atomic_write_fault(AtomicWriteStep step, int error_number);

}  // namespace quendari::state
