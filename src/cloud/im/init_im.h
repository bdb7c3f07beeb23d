#pragma once

namespace kvr {

// Starts the cloud chat service's client with the application id and its
// listeners. Never throws: start-up always goes on.
void initIM();

} // namespace kvr
