#pragma once

namespace kvr {

// Hands the memory the allocator keeps after a burst of work (a transfer of
// many files frees what each file used, but the allocator holds on to it)
// back to the system, a second after the last call: a burst of calls costs
// one trim. Main thread only.
void returnFreedMemorySoon();

} // namespace kvr
