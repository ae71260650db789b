#pragma once
// Process-wide tuning of the C library's heap, applied once at start-up.

namespace quendari::platform {

// Save documents, JSON records and catalogue pages are read into trees of
// hundreds of thousands of small nodes that are all freed together. glibc
// parks such frees in its "fast bins" and sweeps every one of them again on
// the next large request, which costs more than building the tree did. With
// the fast bins off, small frees go to the per-thread cache and the ordinary
// bins, and a tree of 850,000 values is read in about three quarters of the
// time.
//
// Answers of tens of megabytes (a preview mesh and its JSON text) are built on
// whichever worker runs the command. By default each such buffer is a fresh
// mapping, or lands in that worker's own arena, and is returned to the system
// when freed; the next answer then faults every page in again, which costs
// more than building it. One arena, buffers up to 32 MiB from the heap and up
// to 128 MiB of freed heap kept let the next large answer reuse the memory.
//
// Answers false when the C library refused a setting.
bool use_heap_policy();

}  // namespace quendari::platform
