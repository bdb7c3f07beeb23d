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
    m_toastTimer.start();
}

void OverlayNotifier::showBusy(const QString &text)
{
    m_toastTimer.stop();
    setState({QString(), text, true});
}

void OverlayNotifier::hideBusy()
{
    if (state().busy)
        setState({});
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
