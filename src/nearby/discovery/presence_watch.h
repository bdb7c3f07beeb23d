#pragma once

#include "model/nearby/device.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>

namespace kvr {

class Container;

// Keeps the devices shown online honest: a device counts as online from its
// registration, but a device that quits says nothing. Every `interval`, each
// device marked online is asked `info` where the list holds it (a few at
// once, with the call-back client's short time-outs); one that refuses the
// connection, or gives no answer as itself (none, or another device's)
// kMisses times in a row, is handed to `away`. A registration of the device
// forgets its misses, and an answer to a question asked before it counts
// for nothing. Runs on the main thread; the requests on the network thread.
class PresenceWatch : public QObject {
    Q_OBJECT
public:
    // `online`: the records of the devices marked online now.
    PresenceWatch(Container &container, std::function<QList<Device>()> online,
                  std::function<void(const QString &fingerprint)> away, QObject *parent = nullptr);

    // The device with this fingerprint registered (is marked online):
    // asked from the next round on.
    void seen(const QString &fingerprint);

    static constexpr int kRunning = 4;
    static constexpr int kMisses = 2;
    // How often the devices marked online are asked; tests shorten it (before
    // the first registration).
    static inline std::chrono::milliseconds interval = std::chrono::seconds(30);

private:
    void round();
    void askNext();
    void answered(const Device &asked, quint64 seenAt, bool refused, bool asItself);

    Container &m_container;
    std::function<QList<Device>()> m_online;
    std::function<void(const QString &)> m_away;
    QTimer m_timer;
    std::deque<Device> m_toAsk;
    QSet<QString> m_asking; // fingerprints asked now or waiting their turn
    int m_running = 0;
    QHash<QString, int> m_misses;     // fingerprint → answers missed in a row
    QHash<QString, quint64> m_seenAt; // fingerprint → the registration count when it was last seen
    quint64 m_registrations = 0;
};

} // namespace kvr
