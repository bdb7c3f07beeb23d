// The time of the first frame a window swaps that shows what a benchmark waits for.
#pragma once

#include <QMetaObject>

#include <functional>

class QQuickWindow;

namespace kvr::bench {

// Nanoseconds of the steady clock.
qint64 nowNs();

// Runs the event loop until `done`, or for `timeoutMs`; false on time-out.
bool runUntil(const std::function<bool()> &done, int timeoutMs);

// Watches a window's swapped frames. The window may swap on its render
// thread: the time is taken there, as the frame is swapped, before the
// condition is checked.
class FrameProbe {
public:
    explicit FrameProbe(QQuickWindow *window);
    ~FrameProbe();
    FrameProbe(const FrameProbe &) = delete;
    FrameProbe &operator=(const FrameProbe &) = delete;

    // From now on, the first frame swapped while `condition` holds is timed.
    void arm(std::function<bool()> condition);
    // No frame is timed until the next arm().
    void disarm();

    // The time (nowNs()) of that frame; -1 until it came.
    qint64 at() const { return m_at; }
    bool seen() const { return m_at >= 0; }

private:
    QMetaObject::Connection m_connection;
    std::function<bool()> m_condition;
    qint64 m_at = -1;
};

} // namespace kvr::bench
