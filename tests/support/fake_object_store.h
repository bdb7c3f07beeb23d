#pragma once

#include <QDir>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <optional>

namespace kvr::test {

// An object store on loopback (or on a test host's address) for the cloud's
// file messages. It serves only the pre-signed addresses it handed out: a
// PUT stores the body under its path, a GET answers it. Bodies go to and
// come from files in `folder`, a chunk at a time, so large transfers cost
// no memory. A PUT must carry a "content-length" and an empty
// "content-type"; anything else is answered 400 and noted in problems().
class FakeObjectStore : public QObject {
    Q_OBJECT
public:
    enum class Fault {
        http403,         // "403 Forbidden", as for an expired address
        http500,         // "500 Internal Server Error"
        noContentLength, // GET: the body without Content-Length, ended by closing
        stall,           // PUT: read the body but never answer; GET: send half of it and stop
        shortBody,       // GET: half the body, with a length that says so
        cutShort,        // GET: half the body without Content-Length, then close; PUT: close after half the body
    };

    struct Hit {
        QByteArray method;
        QString path;
        int status = 0; // 0 while unanswered
        qint64 bodyBytes = 0;
    };

    explicit FakeObjectStore(const QString &folder, QObject *parent = nullptr,
                             const QHostAddress &address = QHostAddress::LocalHost);
    ~FakeObjectStore() override;

    quint16 port() const { return m_server.serverPort(); }
    // "http://<host>:<port>" as clients reach it.
    QString origin() const { return m_origin; }

    // A pre-signed address for one method on one object path ("a/b.bin"),
    // valid for `lifetimeMs`.
    QString presign(const QByteArray &method, const QString &path, qint64 lifetimeMs = 3600 * 1000);
    // Every address handed out so far is refused from now on (403).
    void expireAll();
    // The next request (of `method`, any when empty) gets this fault.
    void failNext(Fault fault, const QByteArray &method = {});

    void putObject(const QString &path, const QByteArray &body);
    bool hasObject(const QString &path) const;
    QByteArray object(const QString &path) const;
    qint64 objectSize(const QString &path) const;
    // The file an object's body is kept in.
    QString objectFile(const QString &path) const;

    const QList<Hit> &hits() const { return m_hits; }
    const QStringList &problems() const { return m_problems; }
    // Connections held by a stall.
    int stalled() const;
    // Cuts the connections held by a stall.
    void releaseStalled();

private:
    struct Grant {
        QByteArray method;
        QString path;
        qint64 expiresMs = 0;
    };
    struct Conn {
        QByteArray head;
        bool headDone = false;
        QByteArray method;
        QString path;
        qint64 expected = -1;
        qint64 received = 0;
        std::shared_ptr<QFile> file; // being written (PUT) or read (GET)
        qint64 toSend = 0;
        bool closeAfter = false;
        bool stall = false;
        bool cutHalfway = false; // PUT: closed after half the body
        qsizetype hit = -1;
    };

    void onReadyRead(QTcpSocket *socket);
    void startRequest(QTcpSocket *socket, Conn &conn);
    void finishPut(QTcpSocket *socket, Conn &conn);
    void pump(QTcpSocket *socket);
    void answer(QTcpSocket *socket, Conn &conn, int status, const QByteArray &reason);
    std::optional<Fault> takeFault(const QByteArray &method);

    QTcpServer m_server;
    QString m_origin;
    QDir m_folder;
    QHash<QString, Grant> m_grants; // by signature
    QHash<QTcpSocket *, Conn> m_conns;
    QList<QPair<QByteArray, Fault>> m_faults;
    QList<Hit> m_hits;
    QStringList m_problems;
    int m_nextTemp = 0;
};

} // namespace kvr::test
