#pragma once

#include <QFuture>

namespace kvr {

// Completes, on the calling thread's event loop, after that many milliseconds.
QFuture<void> sleepAsync(int milliseconds);

} // namespace kvr
