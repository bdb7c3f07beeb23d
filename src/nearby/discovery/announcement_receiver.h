#pragma once

#include "nearby/discovery/announcement_intake.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QThread;

namespace kvr {

// The multicast listener's sockets and the intake of what they receive, on a
// thread of their own, so that a busy main thread never leaves datagrams
// waiting until the socket's buffer overflows: every wake-up reads all that
// waits, and what the intake takes reaches the main thread in batches (one
// post outstanding at a time; whatever arrives meanwhile goes with the next).
class AnnouncementReceiver {
public:
    struct Binding {
        QString group;
        quint16 port = 0;
        QString ownFingerprint;
        bool https = false;
        // Other ports where known devices were last seen: their
        // announcements to the group there are heard too (see
        // AnnouncementIntake::setKnownElsewhere).
        QList<quint16> knownPorts;

        bool operator==(const Binding &) const = default;
    };

    // What reached the main thread: the records taken, in order (malformed
    // ones with their error), and the discovery log lines of the binding.
    struct Batch {
        QList<AnnouncementIntake::Result> results;
        QStringList logLines;
    };

    // `deliver` runs on `context`'s thread (the main thread), and only while
    // `context` lives.
    AnnouncementReceiver(QObject *context, std::function<void(Batch)> deliver);
    ~AnnouncementReceiver();
    AnnouncementReceiver(const AnnouncementReceiver &) = delete;
    AnnouncementReceiver &operator=(const AnnouncementReceiver &) = delete;

    // Binds a socket per interface for the group and port, and for each of
    // the known ports (anew, also when only the interfaces changed); returns
    // at once.
    void bind(const Binding &binding);
    // The fingerprints of the devices taken on the known ports; returns at once.
    void setKnownElsewhere(const QSet<QString> &fingerprints);

    // The receive buffer the sockets ask for; the system may grant less.
    static constexpr int kReceiveBuffer = 4 << 20;
    // Records waiting for the main thread beyond this are dropped.
    static constexpr qsizetype kMaxWaiting = 2048;

    class Worker;

private:
    std::unique_ptr<QThread> m_thread;
    QPointer<Worker> m_worker;
};

} // namespace kvr
