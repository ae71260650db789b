#pragma once
// Process-wide tuning of the C library's heap, applied once at start-up.

namespace quendari::platform {

// Save documents, JSON records and catalogue pages are read into trees of
// hundreds of thousands of small nodes that are all freed together. glibc
// parks such frees in its "fast bins" and sweeps every one of them again on
// the next large request, which costs more than building the tree did. With
// the fast bins off, small frees go to the per-thread cache and the ordinary
// bins, and a tree of 850,000 values is read in about three quarters of the
// time. Answers false when the C library refused the setting (nothing changes).
bool use_heap_policy();

}  // namespace quendari::platform
