/*
 * Watches one window's events and turns them into stored placement, the sleep state and the
 * decision on closing. Moves and resizes go through timers, so a drag does not write to the store
 * at every step. A close request writes the placement straight away, then either hides the window
 * or hands over to the quit guard, which may ask first.
 */
#include "core/shell/window_watcher.h"

#include "core/logging/logger.h"
#include "core/settings/settings_notifier.h"
#include "core/shell/window_dimensions_controller.h"
#include "core/shell/window_visibility.h"
#include "core/shell/platform_flags.h"
#include "core/shell/quit_guard.h"
#include "core/state/container.h"
#include "core/util/exit_now.h"

#include <QEvent>

namespace kvr {

namespace {
const Logger log("WindowWatcher");
}

WindowWatcher::WindowWatcher(Container &container, QWindow &window, QObject *parent)
    : QObject(parent), m_container(container), m_window(&window), m_controller(container.read(windowDimensionProvider)),
      m_exit([] { exitNow(0); })
{
    // Taken before events arrive, so the first state change is compared with the window's real
    // state.
    m_minimized = window.windowStates() & Qt::WindowMinimized;
    for (QTimer *timer : {&m_moveSettled, &m_resizeSettled}) {
        timer->setSingleShot(true);
        timer->setInterval(kSettleMs);
    }
    connect(&m_moveSettled, &QTimer::timeout, this, [this] {
        if (m_window)
            m_controller->storePosition(m_window->position());
    });
    connect(&m_resizeSettled, &QTimer::timeout, this, [this] {
        if (m_window)
            m_controller->storeSize(m_window->size());
    });
    window.installEventFilter(this);
}

bool WindowWatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    // Starting a running timer begins its interval again, so the position is stored once, after
    // kSettleMs without a further move. Resizing works the same way with its own timer.
    case QEvent::Move: m_moveSettled.start(); break;
    case QEvent::Resize: m_resizeSettled.start(); break;
    case QEvent::WindowStateChange: onStateChanged(); break;
    case QEvent::Close:
        // The close button only raises this event; the watcher decides.
        event->ignore();
        onCloseRequested();
        // Returning true keeps the event from the window itself; other events are passed on by the
        // false below.
        return true;
    default: break;
    }
    return false;
}

void WindowWatcher::onStateChanged()
{
    const bool minimized = m_window->windowStates() & Qt::WindowMinimized;
    // Maximising and full screen raise this event too. Going from normal to maximised leaves the
    // minimised bit false, so the sleep state is not touched.
    if (minimized == m_minimized)
        return;
    m_minimized = minimized;
    m_container.read(sleepProvider).set(minimized);
}

void WindowWatcher::onCloseRequested()
{
    // The placement is written just below, so a pending timer would only write it a second time.
    m_moveSettled.stop();
    m_resizeSettled.stop();
    try {
        m_controller->storeDimensions(m_window->position(), m_window->size());
    } catch (const Error &e) {
        // A failed write is logged and the close goes on, so the store cannot keep the window
        // open.
        log.warning(QStringLiteral("Failed to store window placement"), e.message());
    }
    // Both conditions are needed: with the setting on but no tray icon, hiding would leave no icon
    // to bring the window back, so the request goes to the quit guard.
    const bool toTray = m_container.read(settingsProvider).state().minimizeToTray && WindowVisibility::hasTray();
    if (!toTray) {
        // what would be cut short is asked first
        m_container.read(quitGuardProvider).requestQuit(m_exit);
        return;
    }
    try {
        hideToTray();
    } catch (const std::exception &e) {
        log.warning(QStringLiteral("Failed to close window"), QString::fromUtf8(e.what()));
    }
}

} // namespace kvr
