#pragma once

#include "core/util/rate_limit.h"
#include "model/nearby/device.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace kvr {

// What happens to each datagram the multicast listener receives before the
// main thread sees it: copies of one datagram (it arrives once per joined
// socket), this device's own announcements and malformed records are
// dropped, and so is what one source sends beyond its share; the rest
// becomes a device. All durations are read from the monotonic clock the
// caller passes in milliseconds, so a step of the wall clock changes
// nothing. Used on one thread.
class AnnouncementIntake {
public:
    // Every source address may send kSourceBurst datagrams at once, then one
    // every kSourceRefillMs; a device announces in three rounds and answers
    // with one datagram, so a real peer never comes near it.
    static constexpr int kSourceBurst = 12;
    static constexpr int kSourceRefillMs = 250;
    // Devices not seen for kForgetNewMs count as new. One source address may
    // bring kNewPerSourceBurst of them at once, then one every
    // kNewPerSourceRefillMs; all sources together kNewBurst at once (a whole
    // busy network starting together), then one every kNewRefillMs.
    static constexpr int kForgetNewMs = 10 * 60 * 1000;
    static constexpr int kNewPerSourceBurst = 4;
    static constexpr int kNewPerSourceRefillMs = 15000;
    static constexpr int kNewBurst = 256;
    static constexpr int kNewRefillMs = 125;
    // A datagram seen again from the same source within this time is a copy.
    static constexpr int kCopyWindowMs = 50;

    enum class Outcome { taken, copy, own, malformed, sourceRate, newDeviceRate, strangerElsewhere };

    struct Result {
        Outcome outcome = Outcome::taken;
        std::optional<Device> device; // when taken
        bool announce = false;        // the datagram asks to be answered
        QString error;                // when malformed: the reason, for the discovery log
    };

    // The settings a datagram is read against: this device's fingerprint
    // (its own announcements come back), and the port and scheme a record
    // that names none takes.
    void setOwn(const QString &fingerprint, qint64 port, bool https);
    // The devices whose announcements are taken on other ports than this
    // device's own (by fingerprint): those it knows, listened for where
    // they were last seen. Anyone else's are strangerElsewhere.
    void setKnownElsewhere(const QSet<QString> &fingerprints) { m_knownElsewhere = fingerprints; }

    // A datagram to `port` (this device's own when none is given, else the
    // one a record that names none takes).
    Result take(const QByteArray &data, const QString &sender, qint64 nowMs, std::optional<qint64> port = {});

private:
    void prune(qint64 nowMs);

    QString m_ownFingerprint;
    QSet<QString> m_knownElsewhere;
    qint64 m_port = 0;
    bool m_https = false;
    QHash<QString, qint64> m_recentDatagrams; // sender and content hash -> when
    QHash<QString, qint64> m_seenDevices;     // device key -> when last taken
    KeyedRateLimit m_sources{kSourceBurst, kSourceRefillMs};
    KeyedRateLimit m_newBySource{kNewPerSourceBurst, kNewPerSourceRefillMs};
    RateLimit m_newLimit{kNewBurst, kNewRefillMs};
    std::optional<RateLimit::Budget> m_newDevices;
    qint64 m_prunedAt = 0;
};

} // namespace kvr
