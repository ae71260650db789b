#pragma once
// Whether the calling thread belongs to the launcher's runtime (its pool, its
// timer thread, or a thread that says so, like the network thread). Work that
// must only start from inside the runtime asks this.
namespace quendari::runtime {

bool on_runtime_thread();
// Marks the calling thread as one of the runtime's.
void mark_runtime_thread();

}  // namespace quendari::runtime
