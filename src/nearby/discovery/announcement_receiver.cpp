/*
 * Receives announcements on a worker thread and carries the results to the context's thread. bind
 * and setKnownElsewhere post to the Worker, which alone touches the sockets and the intake; read
 * drains a socket through the intake, and hand adds the outcome to the Handover. That
 * mutex-guarded batch and its flag are what both threads share: the first addition posts a
 * delivery, and the delivery takes the whole batch.
 */
#include "nearby/discovery/announcement_receiver.h"

#include "core/logging/logger.h"
#include "core/util/monotonic_clock.h"
#include "nearby/discovery/multicast_sockets.h"

#include <QMutex>
#include <QNetworkDatagram>
#include <QThread>
#include <QUdpSocket>

namespace kvr {

static const Logger log("Multicast");

namespace {

// The batch the receiver thread fills and the main thread takes.
struct Handover {
    QMutex mutex;
    AnnouncementReceiver::Batch batch;
    // True from the posting of a delivery until that delivery takes the batch. It changes only
    // under the mutex, so no addition is left without a delivery to carry it.
    bool posted = false;
};

} // namespace

class AnnouncementReceiver::Worker : public QObject {
public:
    Worker(QObject *context, std::function<void(Batch)> deliver)
        : m_context(context), m_deliver(std::move(deliver)), m_handover(std::make_shared<Handover>())
    {}
    ~Worker() override { closeSockets(); }

    void bind(const Binding &binding)
    {
        // Each binding starts from no sockets, so a port or interface that has gone from it is no
        // longer heard.
        closeSockets();
        m_intake.setOwn(binding.ownFingerprint, binding.port, binding.https);
        QStringList lines;
        for (const BoundSocket &bound : bindMulticastSockets(binding.group, binding.port)) {
            QUdpSocket *socket = bound.socket;
            // With no port given, the intake uses the one from setOwn and skips its test for
            // strangers on other ports.
            listen(socket, std::nullopt);
            log.info(
                QStringLiteral("Multicast receive buffer on %1: %2 KiB")
                    .arg(bound.iface.name())
                    .arg(socket->socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toLongLong() / 1024));
            lines << QStringLiteral("Bind UDP multicast port (ip: [%1], group: %2, port: %3)")
                         .arg(addressesOf(bound.iface).join(QStringLiteral(", ")), binding.group)
                         .arg(binding.port);
        }
        // Bound to the group's address: only what is sent to the group
        // arrives there, never a datagram meant for another program that
        // uses the port.
        for (const quint16 port : binding.knownPorts) {
            if (port == binding.port)
                continue;
            for (const BoundSocket &bound : bindMulticastSockets(binding.group, port, MulticastBind::groupOnly)) {
                listen(bound.socket, port);
                lines << QStringLiteral("Bind UDP multicast port for known devices (ip: [%1], group: %2, port: %3)")
                             .arg(addressesOf(bound.iface).join(QStringLiteral(", ")), binding.group)
                             .arg(port);
            }
        }
        hand([&](Batch &batch) { batch.logLines << lines; });
    }

    void setKnownElsewhere(const QSet<QString> &fingerprints) { m_intake.setKnownElsewhere(fingerprints); }

private:
    void closeSockets()
    {
        qDeleteAll(m_sockets);
        m_sockets.clear();
    }

    // `port`: a known port, none for this device's own.
    void listen(QUdpSocket *socket, std::optional<quint16> port)
    {
        socket->setParent(this);
        socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kReceiveBuffer);
        QObject::connect(socket, &QUdpSocket::readyRead, this, [this, socket, port] { read(socket, port); });
        m_sockets << socket;
    }

    // Everything that waits on the socket, then one hand-over.
    void read(QUdpSocket *socket, std::optional<quint16> port)
    {
        QList<AnnouncementIntake::Result> taken;
        while (socket->hasPendingDatagrams()) {
            const QNetworkDatagram datagram = socket->receiveDatagram();
            if (!datagram.isValid())
                continue;
            QHostAddress sender = datagram.senderAddress();
            bool isV4 = false;
            const quint32 v4 = sender.toIPv4Address(&isV4);
            // An IPv4 sender reported in IPv6-mapped form becomes plain IPv4, so one host has a
            // single key in the intake's limits and one form of address in its device record.
            if (isV4)
                sender = QHostAddress(v4);
            auto result = m_intake.take(datagram.data(), sender.toString(), monotonicMs(), port);
            // The other outcomes end here without a trace; malformed ones go on because their
            // error text is meant for the discovery log.
            if (result.outcome == AnnouncementIntake::Outcome::taken ||
                result.outcome == AnnouncementIntake::Outcome::malformed)
                taken << std::move(result);
        }
        if (!taken.isEmpty())
            hand([&](Batch &batch) {
                // With 2040 results waiting and 20 taken, room is 8: the first 8 are kept and the
                // last 12 dropped. The lower bound of 0 matters because mid reads a length of -1
                // as everything to the end.
                const qsizetype room = kMaxWaiting - batch.results.size();
                batch.results << taken.mid(0, std::max<qsizetype>(0, room));
            });
    }

    // Adds to the batch, and posts it unless a post is on its way already.
    template <class F>
    void hand(F &&add)
    {
        QMutexLocker lock(&m_handover->mutex);
        add(m_handover->batch);
        // The exchange reads and sets in one step: the first addition after a delivery sees false
        // and posts, later ones see true and just leave their data in the batch.
        if (std::exchange(m_handover->posted, true))
            return;
        // The context outlives this thread (its owner stops the thread first);
        // a post still on its way when the context goes is dropped with it.
        QMetaObject::invokeMethod(
            m_context,
            [handover = m_handover, deliver = m_deliver] {
                // The batch is swapped out under the lock but delivered after its release, so a
                // slow deliver never holds up the receiver thread. Clearing posted together with
                // the swap makes the next addition post again.
                Batch batch;
                {
                    QMutexLocker lock(&handover->mutex);
                    batch = std::exchange(handover->batch, {});
                    handover->posted = false;
                }
                deliver(std::move(batch));
            },
            Qt::QueuedConnection);
    }

    QObject *m_context;
    std::function<void(Batch)> m_deliver;
    // Shared with the post on its way, so the batch stays valid even if the worker is gone before
    // the delivery runs.
    std::shared_ptr<Handover> m_handover;
    AnnouncementIntake m_intake;
    QList<QUdpSocket *> m_sockets;
};

AnnouncementReceiver::AnnouncementReceiver(QObject *context, std::function<void(Batch)> deliver)
    : m_thread(std::make_unique<QThread>())
{
    m_thread->setObjectName(QStringLiteral("discovery"));
    auto *worker = new Worker(context, std::move(deliver));
    worker->moveToThread(m_thread.get());
    // The deferred deletion is carried out in the ending thread, so the worker closes its sockets
    // on the thread that used them.
    QObject::connect(m_thread.get(), &QThread::finished, worker, &QObject::deleteLater);
    m_worker = worker;
    m_thread->start();
}

AnnouncementReceiver::~AnnouncementReceiver()
{
    m_thread->quit();
    // The thread must have ended before m_thread is destroyed, because destroying a running
    // QThread aborts the program.
    m_thread->wait();
}

void AnnouncementReceiver::bind(const Binding &binding)
{
    // The binding is copied into the call, so the caller's object may go at once. Calls posted
    // from one thread run in the order they were made.
    QMetaObject::invokeMethod(m_worker.data(), [worker = m_worker, binding] {
        if (worker)
            worker->bind(binding);
    });
}

void AnnouncementReceiver::setKnownElsewhere(const QSet<QString> &fingerprints)
{
    QMetaObject::invokeMethod(m_worker.data(), [worker = m_worker, fingerprints] {
        if (worker)
            worker->setKnownElsewhere(fingerprints);
    });
}

} // namespace kvr
