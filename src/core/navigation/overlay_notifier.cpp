/*
 * Keeps a toast or a busy text in one shared state, so raising either drops the other. A
 * single-shot timer clears toasts, while tickets let the owner of a busy overlay clear just its
 * own.
 */
#include "core/navigation/overlay_notifier.h"

namespace kvr {

NotifierProvider<OverlayNotifier> overlayProvider("overlayProvider");

OverlayNotifier::OverlayNotifier()
{
    m_toastTimer.setSingleShot(true);
    m_toastTimer.setInterval(toastMillis);
    connect(&m_toastTimer, &QTimer::timeout, this, [this] { setState({}); });
}

OverlayState OverlayNotifier::build() { return {}; }

void OverlayNotifier::showToast(const QString &text)
{
    setState({text, QString(), false});
    // Starting a running timer restarts it, so a second toast gets its full time.
    m_toastTimer.start();
}

int OverlayNotifier::showBusy(const QString &text)
{
    // A pending toast timeout would otherwise wipe this busy text, since its handler resets the
    // whole state.
    m_toastTimer.stop();
    setState({QString(), text, true});
    return ++m_busyTicket;
}

void OverlayNotifier::hideBusy()
{
    if (state().busy)
        setState({});
}

void OverlayNotifier::hideBusy(int ticket)
{
    // After tickets 1 and 2 were handed out, hideBusy(1) leaves the second overlay up.
    if (ticket == m_busyTicket)
        hideBusy();
}

void OwnedBusyOverlay::show(const QString &text) { m_ticket = m_container.read(overlayProvider).showBusy(text); }

void OwnedBusyOverlay::hide()
{
    if (m_ticket == 0)
        return;
    m_container.read(overlayProvider).hideBusy(m_ticket);
    m_ticket = 0;
}

void showToast(const QString &text)
{
    if (Container::hasGlobal())
        Container::global().read(overlayProvider).showToast(text);
}

void showBusy(const QString &text)
{
    if (Container::hasGlobal())
        Container::global().read(overlayProvider).showBusy(text);
}

void hideBusy()
{
    if (Container::hasGlobal())
        Container::global().read(overlayProvider).hideBusy();
}

} // namespace kvr
