// Many peers on one test host, for the discovery tests and benchmarks: each of --count
// peers has its own address on this host (added by the benchmark), announces
// itself by multicast and answers announcements as an instance does (a
// register request to the announcer from its own address, a UDP answer when
// that fails), and serves info, register and is-connect on its address.
// Plain HTTP only. Driven over standard input, one command a line; each
// command answers one line starting with "ok".
//
//   nearby_swarm --first 10.80.0.10 --count 200 [--group G] [--port P] [--victim IP:PORT]
//
//   announce               every peer announces, in three rounds (100, 500, 2000 ms)
//   flood N RATE SOURCE [PORT] [ALLIPS]
//                          N announcements at RATE per second, each from a new
//                          fake device, sent from SOURCE naming PORT (and, with
//                          ALLIPS, listing these comma-separated addresses)
//   stats                  the counters (below) as key=value pairs
//   reset                  zeroes the counters
//   silent on|off          whether the peers answer announcements
//   quit
//
// Counters: registers sent (answers to announcements), answered within 2 s,
// answered later, refused (by status), unanswered, not connected; UDP answers sent; requests the peers' servers took
// by route, the most connections open to them at once; connections the
// victim listener (--victim) accepted; announcements seen, and of them those
// that name the announcer's addresses.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <cstdio>
#include <map>
#include <memory>
#include <unistd.h>

namespace {

void say(const QString &line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

struct Peer {
    QString ip;
    QString did;
    QString alias;
    QString fingerprint;
    QUdpSocket *udp = nullptr;
};

QString hexHash(const QByteArray &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

QJsonObject describe(const Peer &peer, int port)
{
    return QJsonObject{{QStringLiteral("did"), peer.did},
                       {QStringLiteral("alias"), peer.alias},
                       {QStringLiteral("version"), QStringLiteral("2.0")},
                       {QStringLiteral("deviceModel"), QStringLiteral("Linux")},
                       {QStringLiteral("deviceType"), QStringLiteral("desktop")},
                       {QStringLiteral("fingerprint"), peer.fingerprint},
                       {QStringLiteral("port"), port},
                       {QStringLiteral("protocol"), QStringLiteral("http")},
                       {QStringLiteral("download"), false},
                       {QStringLiteral("allIps"), QJsonArray{peer.ip}}};
}

class Swarm : public QObject {
public:
    Swarm(const QString &first, int count, const QString &group, int port, const QString &victim)
        : m_group(group), m_port(port)
    {
        const QHostAddress base(first);
        for (int i = 0; i < count; ++i) {
            Peer peer;
            peer.ip = QHostAddress(base.toIPv4Address() + quint32(i)).toString();
            peer.did = QStringLiteral("sp_swarm%1").arg(i);
            peer.alias = QStringLiteral("Swarm%1").arg(i);
            peer.fingerprint = hexHash(peer.did.toUtf8());
            m_own.insert(peer.fingerprint);
            peer.udp = new QUdpSocket(this);
            peer.udp->bind(QHostAddress(peer.ip), 0);
            peer.udp->setSocketOption(QAbstractSocket::MulticastTtlOption, 1);
            auto *server = new QTcpServer(this);
            if (!server->listen(QHostAddress(peer.ip), quint16(port)))
                say(QStringLiteral("error cannot listen on %1:%2: %3")
                        .arg(peer.ip)
                        .arg(port)
                        .arg(server->errorString()));
            const int index = int(m_peers.size());
            connect(server, &QTcpServer::newConnection, this, [this, server, index] {
                while (QTcpSocket *socket = server->nextPendingConnection())
                    serve(socket, index);
            });
            m_peers.append(peer);
        }
        if (!victim.isEmpty()) {
            auto *server = new QTcpServer(this);
            const QStringList parts = victim.split(QLatin1Char(':'));
            if (!server->listen(QHostAddress(parts.value(0)), quint16(parts.value(1).toInt())))
                say(QStringLiteral("error cannot listen on the victim address ") + victim);
            connect(server, &QTcpServer::newConnection, this, [this, server] {
                while (QTcpSocket *socket = server->nextPendingConnection()) {
                    ++m_counters["victimConnections"];
                    socket->deleteLater();
                }
            });
        }
        // One socket hears the group for every peer.
        m_listener = new QUdpSocket(this);
        m_listener->bind(QHostAddress::AnyIPv4, quint16(port),
                         QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint);
        for (const auto &iface : QNetworkInterface::allInterfaces()) {
            if ((iface.flags() & QNetworkInterface::IsUp) && !(iface.flags() & QNetworkInterface::IsLoopBack)) {
                m_listener->joinMulticastGroup(QHostAddress(group), iface);
                m_iface = iface;
                for (Peer &peer : m_peers)
                    peer.udp->setMulticastInterface(iface);
            }
        }
        m_listener->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 8 << 20);
        connect(m_listener, &QUdpSocket::readyRead, this, &Swarm::onDatagrams);
        m_flooder = new QUdpSocket(this);
    }

    QString run(const QString &line)
    {
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString verb = words.value(0);
        if (verb == QLatin1String("announce")) {
            for (int delay : {100, 500, 2000})
                QTimer::singleShot(delay, this, [this] {
                    for (const Peer &peer : std::as_const(m_peers))
                        send(peer.udp, announcement(peer, true));
                });
            return QStringLiteral("ok");
        }
        if (verb == QLatin1String("flood") && words.size() >= 4) {
            flood(words[1].toInt(), words[2].toInt(), words[3], words.value(4, QString::number(m_port)).toInt(),
                  words.value(5));
            return QStringLiteral("ok");
        }
        if (verb == QLatin1String("stats")) {
            QStringList parts;
            for (const auto &[key, value] : m_counters)
                parts << QStringLiteral("%1=%2").arg(QString::fromLatin1(key)).arg(value);
            return QStringLiteral("ok ") + parts.join(QLatin1Char(' '));
        }
        if (verb == QLatin1String("reset")) {
            m_counters.clear();
            return QStringLiteral("ok");
        }
        if (verb == QLatin1String("silent")) {
            m_silent = words.value(1) == QLatin1String("on");
            return QStringLiteral("ok");
        }
        return QStringLiteral("error unknown command ") + verb;
    }

private:
    QByteArray announcement(const Peer &peer, bool announce) const
    {
        QJsonObject dto = describe(peer, m_port);
        dto.insert(QStringLiteral("announcement"), announce);
        dto.insert(QStringLiteral("announce"), announce);
        return QJsonDocument(dto).toJson(QJsonDocument::Compact);
    }

    void send(QUdpSocket *socket, const QByteArray &datagram)
    {
        if (socket->writeDatagram(datagram, QHostAddress(m_group), quint16(m_port)) < 0)
            ++m_counters["udpSendErrors"];
        else
            ++m_counters["datagramsSent"];
    }

    void flood(int count, int perSecond, const QString &source, int port, const QString &allIps)
    {
        auto *socket = new QUdpSocket(this);
        socket->bind(QHostAddress(source), 0);
        socket->setSocketOption(QAbstractSocket::MulticastTtlOption, 1);
        socket->setMulticastInterface(m_iface);
        auto *timer = new QTimer(this);
        auto sent = std::make_shared<int>(0);
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        timer->setInterval(10);
        connect(timer, &QTimer::timeout, this, [=, this] {
            // As many as the rate allows by now.
            const int due = std::min<qint64>(count, clock->elapsed() * perSecond / 1000 + 1);
            for (; *sent < due; ++*sent) {
                Peer fake;
                fake.ip = source;
                fake.did = QStringLiteral("sp_flood%1_%2").arg(m_floods).arg(*sent);
                fake.alias = QStringLiteral("Flood%1").arg(*sent);
                fake.fingerprint = hexHash(fake.did.toUtf8());
                QJsonObject dto = describe(fake, port);
                if (!allIps.isEmpty())
                    dto.insert(QStringLiteral("allIps"), QJsonArray::fromStringList(allIps.split(QLatin1Char(','))));
                dto.insert(QStringLiteral("announcement"), true);
                dto.insert(QStringLiteral("announce"), true);
                send(socket, QJsonDocument(dto).toJson(QJsonDocument::Compact));
            }
            if (*sent >= count) {
                timer->stop();
                timer->deleteLater();
                socket->deleteLater();
            }
        });
        ++m_floods;
        timer->start();
    }

    void onDatagrams()
    {
        while (m_listener->hasPendingDatagrams()) {
            const QNetworkDatagram datagram = m_listener->receiveDatagram();
            const QJsonObject dto = QJsonDocument::fromJson(datagram.data()).object();
            const QString fingerprint = dto.value(QStringLiteral("fingerprint")).toString();
            if (m_own.contains(fingerprint) || fingerprint.startsWith(QLatin1String("flood")))
                continue;
            if (dto.value(QStringLiteral("did")).toString().startsWith(QLatin1String("sp_flood")))
                continue;
            const bool announce =
                dto.value(QStringLiteral("announcement")).toBool() || dto.value(QStringLiteral("announce")).toBool();
            ++m_counters[announce ? "announcementsSeen" : "udpAnswersSeen"];
            // One that names where the announcing device serves.
            if (announce && !dto.value(QStringLiteral("allIps")).toArray().isEmpty())
                ++m_counters["announcementsNamingAddresses"];
            if (!announce || m_silent)
                continue;
            QHostAddress sender = datagram.senderAddress();
            bool v4 = false;
            const quint32 address = sender.toIPv4Address(&v4);
            if (v4)
                sender = QHostAddress(address);
            const int port = dto.value(QStringLiteral("port")).toInt(m_port);
            for (int i = 0; i < m_peers.size(); ++i)
                answer(i, sender, port);
        }
    }

    // A register request from the peer's own address; a UDP answer when it fails.
    void answer(int index, const QHostAddress &to, int port)
    {
        ++m_counters["registersSent"];
        auto *socket = new QTcpSocket(this);
        socket->bind(QHostAddress(m_peers[index].ip), 0);
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        const QByteArray body = QJsonDocument(describe(m_peers[index], m_port)).toJson(QJsonDocument::Compact);
        const QByteArray request = "POST /api/corvane/v2/register HTTP/1.1\r\nHost: " + to.toString().toLatin1() + ':' +
            QByteArray::number(port) +
            "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
        auto reply = std::make_shared<QByteArray>();
        auto done = std::make_shared<bool>(false);
        auto finish = [this, socket, clock, reply, done, index](bool failed) {
            if (*done)
                return;
            *done = true;
            const bool ok = !failed && reply->startsWith("HTTP/1.1 2");
            if (ok)
                ++m_counters[clock->elapsed() <= 2000 ? "registersAnswered2s" : "registersAnsweredLate"];
            else if (reply->startsWith("HTTP/1.1 "))
                ++m_counters["registersRefused" + reply->mid(9, 3)];
            else
                ++m_counters[socket->state() == QAbstractSocket::ConnectedState ? "registersUnanswered"
                                                                                : "registersUnconnected"];
            if (!ok)
                udpAnswer(index);
            socket->abort();
            socket->deleteLater();
        };
        connect(socket, &QTcpSocket::connected, this, [socket, request] { socket->write(request); });
        connect(socket, &QTcpSocket::readyRead, this, [socket, reply] { reply->append(socket->readAll()); });
        connect(socket, &QTcpSocket::disconnected, this, [finish, reply] { finish(reply->isEmpty()); });
        connect(socket, &QTcpSocket::errorOccurred, this, [finish, reply](QAbstractSocket::SocketError error) {
            finish(error != QAbstractSocket::RemoteHostClosedError || reply->isEmpty());
        });
        // Connect and send within 2 s; the answer may take up to 10 s.
        QTimer::singleShot(2000, socket, [socket, finish] {
            if (socket->state() != QAbstractSocket::ConnectedState)
                finish(true);
        });
        QTimer::singleShot(10000, socket, [finish] { finish(true); });
        socket->connectToHost(to, quint16(port));
    }

    void udpAnswer(int index)
    {
        ++m_counters["udpAnswersSent"];
        send(m_peers[index].udp, announcement(m_peers[index], false));
    }

    // The peer's own server: register, info and is-connect.
    void serve(QTcpSocket *socket, int index)
    {
        ++m_open;
        m_counters["maxOpenIncoming"] = std::max<qint64>(m_counters["maxOpenIncoming"], m_open);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            --m_open;
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer, index] {
            buffer->append(socket->readAll());
            for (;;) {
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QList<QByteArray> lines = buffer->left(end).split('\n');
                qsizetype length = 0;
                for (const QByteArray &l : lines) {
                    if (l.toLower().startsWith("content-length:"))
                        length = l.mid(15).trimmed().toLongLong();
                }
                if (buffer->size() < end + 4 + length)
                    return;
                bool close = false;
                for (const QByteArray &l : lines) {
                    if (l.toLower().startsWith("connection:") && l.mid(11).trimmed().toLower() == "close")
                        close = true;
                }
                const QList<QByteArray> first = lines.value(0).split(' ');
                const QByteArray path = first.value(1).split('?').value(0);
                buffer->remove(0, end + 4 + length);
                QByteArray status = "200 OK";
                QJsonObject out;
                if (path.endsWith("/register")) {
                    ++m_counters["callbackRegister"];
                    out = describe(m_peers[index], m_port);
                    out.remove(QStringLiteral("port"));
                    out.remove(QStringLiteral("protocol"));
                } else if (path.endsWith("/info")) {
                    ++m_counters["callbackInfo"];
                    out = describe(m_peers[index], m_port);
                } else if (path.endsWith("/is-connect")) {
                    ++m_counters["callbackIsConnect"];
                    out = QJsonObject{{QStringLiteral("is-connect"), true}};
                } else {
                    ++m_counters["callbackOther"];
                    status = "404 Not Found";
                }
                const QByteArray body = QJsonDocument(out).toJson(QJsonDocument::Compact);
                socket->write("HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
                              QByteArray::number(body.size()) + (close ? "\r\nConnection: close" : "") + "\r\n\r\n" +
                              body);
                if (close) {
                    socket->disconnectFromHost();
                    return;
                }
            }
        });
    }

    QString m_group;
    int m_port;
    QList<Peer> m_peers;
    QSet<QString> m_own;
    QUdpSocket *m_listener = nullptr;
    QUdpSocket *m_flooder = nullptr;
    QNetworkInterface m_iface;
    std::map<QByteArray, qint64> m_counters;
    qint64 m_open = 0;
    int m_floods = 0;
    bool m_silent = false;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{QStringLiteral("first"), QStringLiteral("first peer address"), QStringLiteral("ip")},
                       {QStringLiteral("count"), QStringLiteral("peers"), QStringLiteral("n")},
                       {QStringLiteral("group"), QStringLiteral("multicast group"), QStringLiteral("group")},
                       {QStringLiteral("port"), QStringLiteral("port"), QStringLiteral("port")},
                       {QStringLiteral("victim"), QStringLiteral("count connections to"), QStringLiteral("ip:port")}});
    parser.process(app);
    Swarm swarm(parser.value(QStringLiteral("first")), parser.value(QStringLiteral("count")).toInt(),
                parser.isSet(QStringLiteral("group")) ? parser.value(QStringLiteral("group"))
                                                      : QStringLiteral("224.0.0.167"),
                parser.isSet(QStringLiteral("port")) ? parser.value(QStringLiteral("port")).toInt() : 53317,
                parser.value(QStringLiteral("victim")));
    say(QStringLiteral("ready"));

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, n);
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            if (line == QLatin1String("quit")) {
                say(QStringLiteral("ok"));
                app.quit();
                return;
            }
            if (!line.isEmpty())
                say(swarm.run(line));
        }
    });
    return app.exec();
}
