#pragma once

#include "model/nearby/device.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

namespace kvr {

class Container;

// Keeps the devices shown online honest: a device counts as online from its
// registration, but a device that quits says nothing. Every `interval`, each
// device marked online is asked `info` where the list holds it; one that
// refuses the connection, or gives no answer as itself (none, or another
// device's) kMisses times in a row, is handed to `away`. A registration of
// the device forgets its misses, and an answer to a question asked before it
// counts for nothing.
//
// What others announce never makes this device call anyone beyond a small
// allowance: only a device that once answered as itself over a connection
// (its register or connect request from its address, an answer to a request
// of this device's) is asked, never one known by datagrams alone, whose
// source address anyone can forge; one endpoint is asked once for all the
// devices listed there; and each ask spends the announcement answers'
// allowance of its address (`mayCall`: none left, it is not asked this
// time, which counts as no miss).
//
// The asks of a round are spread over the interval, not made in a burst,
// and a device heard from over a connection since the last round is not
// asked. A device taken off the online set is asked in later rounds too:
// as soon as it answers as itself again (its link was down a while), it is
// handed to `back`. Runs on the main thread; the requests on the network
// thread.
class PresenceWatch : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // The records of the devices marked online now.
        std::function<QList<Device>()> online;
        // The list's record of the device with this fingerprint, if listed.
        std::function<std::optional<Device>(const QString &fingerprint)> find;
        std::function<void(const QString &fingerprint)> away;
        std::function<void(const QString &fingerprint)> back;
        // Spends one call to the address from its allowance; false when none is left.
        std::function<bool(const QString &address)> mayCall;
    };

    PresenceWatch(Container &container, Hooks hooks, QObject *parent = nullptr);

    // The device with this fingerprint registered (is marked online):
    // asked from the next round on. `overConnection`: its record came over
    // a connection with the device at its address (it answered as itself).
    void seen(const QString &fingerprint, bool overConnection);
    // The device answered as itself at its endpoint over a connection.
    void heard(const QString &fingerprint);

    static constexpr int kRunning = 4;
    static constexpr int kMisses = 2;
    // How often the devices marked online are asked; tests shorten it (before
    // the first registration).
    static inline std::chrono::milliseconds interval = std::chrono::seconds(30);

private:
    // The devices listed at one endpoint, asked with one request.
    struct Ask {
        QString endpoint;
        QStringList fingerprints;
    };
    void round();
    void askNext();
    void ask(const Ask &ask);
    void answered(const QStringList &fingerprints, const QHash<QString, quint64> &seenAt,
                  const std::function<bool(const Device &)> &asItself, bool refused);
    bool heardLately(const QString &fingerprint, qint64 now) const;

    Container &m_container;
    Hooks m_hooks;
    QTimer m_timer;
    QTimer m_pace; // the next ask of the round
    std::deque<Ask> m_toAsk;
    QSet<QString> m_asking; // endpoints asked now or waiting their turn
    int m_running = 0;
    QHash<QString, int> m_misses;     // fingerprint → answers missed in a row
    QHash<QString, quint64> m_seenAt; // fingerprint → the registration count when it was last seen
    quint64 m_registrations = 0;
    // Fingerprint → when it last answered as itself over a connection
    // (monotonic): only these are asked.
    QHash<QString, qint64> m_answered;
    QSet<QString> m_away; // taken off the online set by this watch, asked still
};

} // namespace kvr
