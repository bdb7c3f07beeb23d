#pragma once

namespace kvr {

// Hands the memory the allocator keeps after a burst of work (a transfer of
// many files frees what each file used, but the allocator holds on to it)
// back to the system, a second after the last call: a burst of calls costs
// one trim. Main thread only.
void returnFreedMemorySoon();

// Sets the allocator's thresholds once at start, before any thread runs:
// memory a worker thread frees at the end of its pool goes back to the
// system (with the thresholds the allocator adjusts by itself, a thread's
// pool keeps as much free memory as its largest block ever was, and
// malloc_trim does not reach it), and blocks up to a few MiB still come from
// the pools, so that a large transfer's buffers are not mapped one by one.
void limitRetainedMemory();

} // namespace kvr
