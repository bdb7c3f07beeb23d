/*
 * Holds the main window and the tray flag for the whole process and keeps the sleep state in step
 * with showing and hiding. Until setWindow() is called, showing and hiding change the sleep state
 * alone.
 */
#include "core/shell/window_visibility.h"

#include "core/shell/platform_flags.h"
#include "core/state/container.h"

namespace kvr {

namespace {
// Becomes null by itself when the window is destroyed, which the tests below rely on.
QPointer<QWindow> g_window;
bool g_hasTray = false;

void setSleeping(bool sleeping)
{
    if (Container::hasGlobal())
        Container::global().read(sleepProvider).set(sleeping);
}
} // namespace

void WindowVisibility::setWindow(QWindow *window) { g_window = window; }
QWindow *WindowVisibility::window() { return g_window; }
void WindowVisibility::setHasTray(bool hasTray) { g_hasTray = hasTray; }
bool WindowVisibility::hasTray() { return g_hasTray; }

void showFromTray()
{
    if (g_window) {
        // Clears the minimised bit alone, so a maximised window comes back maximised.
        if (g_window->windowStates() & Qt::WindowMinimized)
            g_window->setWindowStates(g_window->windowStates() & ~Qt::WindowMinimized);
        g_window->show();
        g_window->raise();
        g_window->requestActivate();
    }
    setSleeping(false);
}

void hideToTray()
{
    if (g_window)
        g_window->hide();
    setSleeping(true);
}

} // namespace kvr
