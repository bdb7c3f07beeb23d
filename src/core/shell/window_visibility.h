#pragma once

#include <QPointer>
#include <QWindow>

namespace kvr {

// The main window as the shell services see it: shown from the tray, the
// `show` route, an incoming offer or a context-menu click; hidden to the tray.
class WindowVisibility {
public:
    static void setWindow(QWindow *window);
    static QWindow *window();
    // Whether a tray icon exists to bring a hidden window back.
    static void setHasTray(bool hasTray);
    static bool hasTray();
};

// Shows, raises and focuses the window and wakes the animations.
void showFromTray();
// Hides the window; animations sleep.
void hideToTray();

} // namespace kvr
