#pragma once

namespace kvr {

// The application's animation clock. Off, it runs 100,000 times fast, so
// every animation (page transitions, theme fades, spinners) ends at once.
void setAnimationClockRunning(bool on);
bool animationClockRunning();

} // namespace kvr
