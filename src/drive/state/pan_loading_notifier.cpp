/*
 * Moves the loading line between its states, with one single-shot timer that each finish restarts
 * and that clears the line.
 */
#include "drive/state/pan_loading_notifier.h"

namespace kvr {

PanLoadingNotifier::PanLoadingNotifier()
{
    m_finish.setSingleShot(true);
    m_finish.setInterval(kLoadingFinishMs);
    connect(&m_finish, &QTimer::timeout, this, [this] { setState({}); });
}

void PanLoadingNotifier::setProgress(const QString &key) { setState({1, 0, {}, key}); }

void PanLoadingNotifier::setFinish(const QString &key)
{
    setState({state().state, 1, {}, key});
    m_finish.start();
}

void PanLoadingNotifier::setFail(const QString &key)
{
    setState({-1, 0, {}, key});
    // The timer runs only while a line is finishing.
    if (m_finish.isActive())
        m_finish.start();
}

} // namespace kvr
