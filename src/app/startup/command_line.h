#pragma once

#include <optional>

namespace kvr {

// The options that only ask the program about itself: "-h"/"--help" prints
// the usage and "--version" the version on standard output. Answered from
// the raw arguments before anything else starts (no toolkit, display,
// settings, log or socket); answers the exit code when the process is to
// end, or nothing when it starts as usual. The other arguments ("-v",
// "--verbose", "autostart", the helper sub-commands and their own
// arguments, anything unknown) are left to the start-up.
std::optional<int> answerInformationOptions(int argc, char **argv);

} // namespace kvr
