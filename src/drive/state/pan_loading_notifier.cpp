#include "drive/state/pan_loading_notifier.h"

#include <QTimer>

namespace kvr {

void PanLoadingNotifier::setProgress(const QString &key)
{
    setState({1, 0, {}, key});
}

void PanLoadingNotifier::setFinish(const QString &key)
{
    auto *timer = new QTimer(this);
    timer->setInterval(10);
    connect(timer, &QTimer::timeout, this, [this, timer, key] {
        const double next = state().progress + 1.0 / 36;
        setState({state().state, next, {}, key});
        if (next >= 1.0 - 1e-9) {
            setState({0, 0, {}, std::nullopt});
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

void PanLoadingNotifier::setFail()
{
    setState({-1, 0, {}, std::nullopt});
}

} // namespace kvr
