/*
 * Relays bytes between clients and one upstream port, counting each direction of each connection
 * against the budget. accept() builds a Pair per client, and the signals of both sockets lead to
 * forward(), which does the moving. The stalled flag links the rest: forward() sets it, release()
 * clears it, and trickle() serves only pairs that have it. Pairs stay in the list after their
 * sockets close, so the raw pointers held by the signal handlers remain valid while the proxy
 * runs.
 */
#include "stalling_proxy.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace kvr::test {

namespace {

// What each socket reads ahead of the relay: small, so a relay that stops
// taking bytes stops the kernel's window soon.
constexpr qint64 kReadAhead = 64 << 10;

} // namespace

// The counters run over the whole life of the connection, also after a release. There is one
// stalled flag for both directions: whichever uses up its budget first stops the other too.
struct StallingProxy::Pair {
    std::unique_ptr<QTcpSocket> client;
    std::unique_ptr<QTcpSocket> upstream;
    bool upstreamReady = false;
    qint64 up = 0;   // client to server
    qint64 down = 0; // server to client
    bool stalled = false;
};

StallingProxy::StallingProxy(quint16 upstreamPort, qint64 budget, QObject *parent)
    : QObject(parent), m_upstreamPort(upstreamPort), m_budget(budget), m_server(new QTcpServer(this)),
      m_trickle(new QTimer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &StallingProxy::accept);
    m_trickle->setInterval(200);
    connect(m_trickle, &QTimer::timeout, this, &StallingProxy::trickle);
}

StallingProxy::~StallingProxy() = default;

bool StallingProxy::start(quint16 port) { return m_server->listen(QHostAddress::LocalHost, port); }

quint16 StallingProxy::port() const { return m_server->serverPort(); }

QString StallingProxy::url(const QString &location) const
{
    return QStringLiteral("http://127.0.0.1:%1/%2/").arg(port()).arg(location);
}

int StallingProxy::stalledCount() const
{
    int n = 0;
    for (const auto &pair : m_pairs)
        n += pair->stalled ? 1 : 0;
    return n;
}

void StallingProxy::release()
{
    // Must be set before the loop, or forward() would find the budget still used up and stall the
    // pair again. The direct call is needed because bytes already waiting may raise no further
    // readyRead.
    m_released = true;
    for (const auto &pair : m_pairs) {
        pair->stalled = false;
        forward(pair.get());
    }
}

void StallingProxy::setTrickle(bool on)
{
    if (on)
        m_trickle->start();
    else
        m_trickle->stop();
}

void StallingProxy::trickle()
{
    for (const auto &pair : m_pairs) {
        if (!pair->stalled || pair->client->state() != QAbstractSocket::ConnectedState ||
            pair->upstream->bytesAvailable() == 0)
            continue;
        // Bypasses forward() and leaves the pair stalled, yet the byte is counted: with a budget
        // of 1000 used up, three ticks bring down to 1003.
        pair->client->write(pair->upstream->read(1));
        ++pair->down;
    }
}

void StallingProxy::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        auto pair = std::make_unique<Pair>();
        Pair *p = pair.get();
        pair->client.reset(socket);
        // The server is the parent of a pending socket; clearing that leaves the Pair as its only
        // owner.
        socket->setParent(nullptr);
        socket->setReadBufferSize(kReadAhead);
        pair->upstream = std::make_unique<QTcpSocket>();
        pair->upstream->setReadBufferSize(kReadAhead);
        // The client may send before the upstream is connected. forward() leaves those bytes
        // unread until this call fetches them.
        connect(pair->upstream.get(), &QTcpSocket::connected, this, [this, p] {
            p->upstreamReady = true;
            forward(p);
        });
        for (QTcpSocket *s : {pair->client.get(), pair->upstream.get()}) {
            connect(s, &QTcpSocket::readyRead, this, [this, p] { forward(p); });
            // A connection that stands still keeps its client waiting, as a
            // hung server does, even when the server gives up on it.
            connect(s, &QTcpSocket::disconnected, this, [p, s] {
                if (p->stalled)
                    return;
                QTcpSocket *other = s == p->client.get() ? p->upstream.get() : p->client.get();
                other->disconnectFromHost();
            });
        }
        pair->upstream->connectToHost(QHostAddress::LocalHost, m_upstreamPort);
        m_pairs.push_back(std::move(pair));
    }
}

void StallingProxy::forward(Pair *pair)
{
    if (pair->stalled || !pair->upstreamReady)
        return;
    const auto move = [this, pair](QTcpSocket *from, QTcpSocket *to, qint64 &moved) {
        while (from->bytesAvailable() > 0) {
            qint64 room = from->bytesAvailable();
            if (!m_released) {
                // Reached only while bytes are waiting. With a budget of 100 and 150 bytes
                // waiting, the first pass moves 100 and the second stalls with 50 unread; exactly
                // 100 bytes pass without a stall. Comparing with >= also covers a budget lowered
                // below what has already moved.
                if (moved >= m_budget) {
                    pair->stalled = true;
                    return;
                }
                room = std::min(room, m_budget - moved);
            }
            const QByteArray bytes = from->read(room);
            to->write(bytes);
            moved += bytes.size();
        }
    };
    move(pair->client.get(), pair->upstream.get(), pair->up);
    if (!pair->stalled)
        move(pair->upstream.get(), pair->client.get(), pair->down);
}

} // namespace kvr::test
