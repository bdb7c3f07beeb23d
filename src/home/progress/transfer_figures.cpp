/*
 * Derives an average speed since the start of a transfer, and keeps a remaining-time text that is
 * recomputed from such a speed.
 */
#include "home/progress/transfer_figures.h"

#include "nearby/transfer/progress_notifier.h"

#include <algorithm>

namespace kvr {

namespace {
constexpr qint64 minimumBytesForSpeed = 512000;
}

std::optional<qint64> transferSpeed(std::optional<qint64> startMs, std::optional<qint64> endMs, qint64 nowMs,
                                    qint64 transferredBytes)
{
    if (!startMs || transferredBytes < minimumBytesForSpeed)
        return std::nullopt;
    const qint64 elapsed = endMs.value_or(nowMs) - *startMs;
    if (elapsed <= 0)
        return std::nullopt;
    // Multiplying before dividing keeps the precision of whole numbers: 1024000 bytes in 3000 ms
    // give 341333 bytes per second.
    const qint64 speed = transferredBytes * 1000 / elapsed;
    if (speed <= 0)
        return std::nullopt;
    return speed;
}

void RemainingTime::update(std::optional<qint64> bytesPerSecond, qint64 remainingBytes, qint64 nowMs)
{
    // The last update starts at 0, so the first computation also waits until nowMs is at least
    // 1000.
    if (!bytesPerSecond || *bytesPerSecond <= 0 || nowMs - m_lastUpdate < intervalMs)
        return;
    m_text = ProgressNotifier::getRemainingTime(*bytesPerSecond, std::max<qint64>(0, remainingBytes));
    m_lastUpdate = nowMs;
}

} // namespace kvr
