#pragma once

namespace kvr {

// The process entry: brings the application up in the start-up order and runs
// its event loop. The process ends by an immediate exit with code 0.
int runApplication(int argc, char **argv);

} // namespace kvr
