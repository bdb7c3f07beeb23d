#pragma once

#include <QString>

#include <optional>

namespace kvr {

// The speed of a transfer in bytes per second: transferred × 1000 ÷ elapsed
// ms, from the start to the end (or to now while it runs). Only once
// 512000 bytes have gone; never from an elapsed time of zero (or less, when
// the clock went back), and never a speed of zero.
std::optional<qint64> transferSpeed(std::optional<qint64> startMs, std::optional<qint64> endMs, qint64 nowMs,
                                    qint64 transferredBytes);

// The remaining-time text of a running transfer ("m:ss"), recomputed at most
// once per second and only from a speed; between computations the last text
// stays.
class RemainingTime {
public:
    static constexpr qint64 intervalMs = 1000;

    // Recomputes the text when a speed exists and a second has passed since
    // the last computation.
    void update(std::optional<qint64> bytesPerSecond, qint64 remainingBytes, qint64 nowMs);
    const std::optional<QString> &text() const { return m_text; }

private:
    qint64 m_lastUpdate = 0;
    std::optional<QString> m_text;
};

} // namespace kvr
