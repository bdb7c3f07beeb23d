#pragma once

namespace kvr {

// Reads the system time zone once for the rest of the run. Without TZ in the
// environment the C library checks /etc/localtime on every local-time
// conversion (a file-system call for each log line and history entry); with
// TZ naming that same file it reads it once. A TZ set by the user is kept.
// A change of the system time zone is then seen at the next start.
void pinLocalTimeZone();

} // namespace kvr
