#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QTcpServer;
class QTimer;

namespace kvr::test {

// A TCP relay on a loopback port in front of a server (a drive), that lets
// each connection carry `budget` bytes each way and then stops it dead: it
// neither forwards nor reads any more and keeps the connection open, as a
// server that hangs or a link that went down looks to the client (the
// client's writes stop when the kernel's buffers are full, its reads get
// nothing). release() lets every connection move again and new ones through
// without limit. Lives on the thread that made it.
class StallingProxy : public QObject {
public:
    StallingProxy(quint16 upstreamPort, qint64 budget, QObject *parent = nullptr);
    ~StallingProxy() override;

    // False when no port could be had; `port` 0 takes any free one.
    bool start(quint16 port = 0);
    quint16 port() const;
    // "http://127.0.0.1:<port>/<location>/"
    QString url(const QString &location) const;

    // How many connections stand still now, and how many it took in all.
    int stalledCount() const;
    int connectionCount() const { return int(m_pairs.size()); }
    void release();
    // From now on each connection, those open too, moves at most `budget`
    // bytes each way in all (0: a server that hangs from here on).
    void setBudget(qint64 budget) { m_budget = budget; }
    // While on, each connection past its budget still hands its client one
    // byte of the server's answer every 200 ms: a server that answers very
    // slowly, whose request no stall time ends. A test holds a transfer or a
    // listing on its way so, for as long as it looks at it, then turns it
    // off: from then on those connections stand still. They count as
    // stalled either way.
    void setTrickle(bool on);

private:
    struct Pair;
    void accept();
    void forward(Pair *pair);
    void trickle();

    quint16 m_upstreamPort;
    qint64 m_budget;
    bool m_released = false;
    QTcpServer *m_server;
    QTimer *m_trickle;
    std::vector<std::unique_ptr<Pair>> m_pairs;
};

} // namespace kvr::test
