#pragma once

#include <functional>

class QObject;
class QQuickWindow;

namespace kvr {

// Runs `work` on the main thread once `window` has shown its first frame, so
// that start-up work the first frame does not need comes after it. Without a
// window (a start hidden in the tray) it runs at the next turn of the event
// loop; a window that shows no frame within a second does not hold it back
// longer. Nothing runs once `context` is gone.
void runAfterFirstFrame(QQuickWindow *window, QObject *context, std::function<void()> work);

} // namespace kvr
