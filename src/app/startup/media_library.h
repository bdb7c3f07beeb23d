#pragma once

namespace kvr {

// Prepares libmpv for use in this process (it needs the C numeric locale).
// Answers false, with a warning, when the library cannot be used.
bool initializeMediaLibrary();

} // namespace kvr
