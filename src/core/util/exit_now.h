#pragma once

namespace kvr {

// Ends the process at once, as the application always ends: nothing is
// stopped or destroyed, only the log lines still on their way are written.
[[noreturn]] void exitNow(int code);

} // namespace kvr
