#include "core/navigation/snack_bar_notifier.h"

namespace kvr {

NotifierProvider<SnackBarNotifier> snackBarProvider("snackBarProvider");

SnackBarNotifier::SnackBarNotifier()
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(displayMillis);
    connect(&m_timer, &QTimer::timeout, this, &SnackBarNotifier::hideSnackBar);
}

void SnackBarNotifier::showSnackBar(const QString &text)
{
    // The one shown goes first, so the same text shown twice is seen again.
    hideSnackBar();
    setState(text);
    m_timer.start();
}

void SnackBarNotifier::hideSnackBar()
{
    m_timer.stop();
    setState(QString());
}

void showSnackBar(const QString &text)
{
    if (Container::hasGlobal())
        Container::global().read(snackBarProvider).showSnackBar(text);
}

} // namespace kvr
