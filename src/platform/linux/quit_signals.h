#pragma once

namespace kvr {

// Makes SIGTERM, SIGINT and SIGHUP (a session that logs out, `kill`, Ctrl+C
// in a terminal) end the program the way it always ends, through exitNow on
// the main thread: what is due to be written (device history, database
// queue, log lines) is written first. A second such signal ends the process
// at once. Call once, on the main thread, after the application object
// exists.
void installQuitSignals();

} // namespace kvr
