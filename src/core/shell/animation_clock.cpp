#include "core/shell/animation_clock.h"

#include <QtCore/private/qabstractanimation_p.h>

namespace kvr {

namespace {
// The time dilation while animations are off.
constexpr qreal kStoppedDilation = 0.00001;
bool s_running = true;
} // namespace

void setAnimationClockRunning(bool on)
{
    // The clock belongs to the calling thread; the screens animate on the main thread.
    QUnifiedTimer *timer = QUnifiedTimer::instance();
    timer->setSlowdownFactor(on ? 1.0 : kStoppedDilation);
    timer->setSlowModeEnabled(!on);
    s_running = on;
}

bool animationClockRunning() { return s_running; }

} // namespace kvr
