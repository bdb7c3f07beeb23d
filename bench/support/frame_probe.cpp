/*
 * Times the frame in which an awaited state becomes visible: arm() stores a condition, the
 * window's swap signal tests it, and runUntil() keeps events flowing until its caller's check
 * holds.
 */
#include "bench/support/frame_probe.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickWindow>

#include <chrono>

namespace kvr::bench {

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool runUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return true;
}

FrameProbe::FrameProbe(QQuickWindow *window)
{
    m_connection = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [this] {
            const qint64 at = nowNs();
            // Later frames leave the first match in place, since m_at stays set until the next
            // arm().
            if (m_at < 0 && m_condition && m_condition())
                m_at = at;
        },
        Qt::DirectConnection);
}

FrameProbe::~FrameProbe() { QObject::disconnect(m_connection); }

void FrameProbe::arm(std::function<bool()> condition)
{
    m_at = -1;
    m_condition = std::move(condition);
}

void FrameProbe::disarm() { m_condition = {}; }

} // namespace kvr::bench
