#pragma once

#include "core/util/rate_limit.h"
#include "model/nearby/device.h"

#include <QFuture>
#include <QHash>
#include <QObject>

#include <deque>
#include <functional>

namespace kvr {

// The answers to announcements (a request to the announcer's register route,
// a UDP answer when it fails), bounded whatever the network sends: a few run
// at once and the rest wait in order, up to a limit; an address:port that was
// answered a moment ago (the same announcement's later rounds) is not
// answered again; and each address gets only a few answers a minute, so
// datagrams that name a third host cannot make this device connect to it
// over and over (a known device's address, a few a second). Durations are read from the monotonic clock. Main thread.
class AnnouncementAnswers : public QObject {
    Q_OBJECT
public:
    static constexpr int kRunning = 8;
    static constexpr int kWaiting = 256;
    // An announcement comes in three rounds over 2.6 s.
    static constexpr int kRepeatMs = 5000;
    // Per address: kPerAddressBurst answers at once, then one every kPerAddressRefillMs.
    static constexpr int kPerAddressBurst = 3;
    static constexpr int kPerAddressRefillMs = 20000;
    // A device of the history announcing from where it is known (it
    // restarts, it moved its port while this one was off) is answered every
    // time it announces anew, within a bound of its own: kKnownBurst at
    // once, then one every kKnownRefillMs.
    static constexpr int kKnownBurst = 3;
    static constexpr int kKnownRefillMs = 1000;

    // `answer` runs one answer; its future finishes when the answer is over,
    // whatever its outcome.
    explicit AnnouncementAnswers(std::function<QFuture<void>(const Device &)> answer, QObject *parent = nullptr);

    // Answers the peer now, later, or not at all (above); `known`: a device
    // of the history, announcing from where it is known.
    void enqueue(const Device &peer, bool known = false);

    // Another call to the address because of what was announced (a presence
    // ask, an ask of a known device): spends one of the address's answers;
    // false when none is left.
    bool mayCall(const QString &address);

    int running() const { return m_running; }
    qsizetype waiting() const { return qsizetype(m_waiting.size()); }

    // The clock in milliseconds; tests set their own.
    void setClock(std::function<qint64()> nowMs) { m_nowMs = std::move(nowMs); }

private:
    void startNext();
    void prune(qint64 nowMs);

    std::function<QFuture<void>(const Device &)> m_answer;
    std::function<qint64()> m_nowMs;
    std::deque<Device> m_waiting;
    int m_running = 0;
    QHash<QString, qint64> m_answeredAt;                               // ip:port -> when its answer was queued
    KeyedRateLimit m_byAddress{kPerAddressBurst, kPerAddressRefillMs}; // ip -> its answers
    KeyedRateLimit m_byKnownAddress{kKnownBurst, kKnownRefillMs};      // ip -> a known device's answers
    qint64 m_prunedAt = 0;
};

} // namespace kvr
