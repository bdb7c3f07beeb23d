/*
 * Serves objects from a folder over a small HTTP server, to requests whose address was presigned
 * for that method and path. Each socket has a Conn: its head is collected first, then the request
 * is checked and started, and after that an upload flows into a temporary file or a download is
 * fed out as the socket drains. Once a request is done the Conn is reset, ready for the next head
 * on the same connection; after a refusal it is left so that further input is discarded. Planned
 * faults are used up one per request and steer these same steps.
 */
#include "fake_object_store.h"

#include <QDateTime>
#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

namespace kvr::test {

namespace {

// Upper bound for one read from a socket or file, so large objects never sit in memory whole.
constexpr qint64 chunkSize = 256 * 1024;
const QString prefix = QStringLiteral("/store/");

} // namespace

FakeObjectStore::FakeObjectStore(const QString &folder, QObject *parent, const QHostAddress &address)
    : QObject(parent), m_folder(folder)
{
    m_folder.mkpath(QStringLiteral("."));
    // Port 0 lets the system choose a free port, so the origin can only be put together after this
    // call.
    if (!m_server.listen(address, 0))
        qFatal("fake object store cannot listen");
    // A wildcard address is good for listening but not for a URL, so the origin then names
    // 127.0.0.1.
    const bool single = address != QHostAddress::Any && address != QHostAddress::AnyIPv4;
    m_origin = QStringLiteral("http://%1:%2")
                   .arg(single ? address.toString() : QStringLiteral("127.0.0.1"))
                   .arg(m_server.serverPort());
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so all of them are taken.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            m_conns.insert(socket, Conn{});
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { pump(socket); });
            // Queued on purpose: `abort` emits this signal at once, and erasing the entry right
            // then would pull the Conn from under `onReadyRead` and the iterator from under
            // `releaseStalled`.
            connect(
                socket, &QTcpSocket::disconnected, this,
                [this, socket] {
                    auto it = m_conns.find(socket);
                    if (it != m_conns.end()) {
                        if (it->file && it->method == "PUT")
                            it->file->remove(); // a cut upload leaves nothing
                        m_conns.erase(it);
                    }
                    socket->deleteLater();
                },
                Qt::QueuedConnection);
        }
    });
}

FakeObjectStore::~FakeObjectStore()
{
    // The sockets are children of the server and go down with it, after this body has run. Cutting
    // their connections to this object first keeps the handlers from running on members already
    // destroyed.
    for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>())
        socket->disconnect(this);
}

// The random signature is the key of the grant. `startRequest` checks the expiry stored there, not
// the one in the URL, and does not use the grant up, so an address works repeatedly until it
// expires.
QString FakeObjectStore::presign(const QByteArray &method, const QString &path, qint64 lifetimeMs)
{
    const QString signature = QUuid::createUuid().toString(QUuid::Id128);
    const qint64 expires = QDateTime::currentMSecsSinceEpoch() + lifetimeMs;
    m_grants.insert(signature, {method, path, expires});
    return m_origin + prefix + path + QStringLiteral("?X-Expires=%1&X-Signature=%2").arg(expires).arg(signature);
}

void FakeObjectStore::expireAll()
{
    // Addresses already handed out keep their text, but are answered with 403 from now on.
    for (Grant &g : m_grants)
        g.expiresMs = 0;
}

void FakeObjectStore::failNext(Fault fault, const QByteArray &method) { m_faults.append({method, fault}); }

QString FakeObjectStore::objectFile(const QString &path) const
{
    return m_folder.filePath(QStringLiteral("objects/") + path);
}

// Writes straight to the folder, past the server, so no grant is needed and no hit is recorded.
// Folders in the path, as in "7/abc", are created first.
void FakeObjectStore::putObject(const QString &path, const QByteArray &body)
{
    const QString file = objectFile(path);
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(body) != body.size())
        qFatal("fake object store cannot write");
}

bool FakeObjectStore::hasObject(const QString &path) const { return QFileInfo::exists(objectFile(path)); }

QByteArray FakeObjectStore::object(const QString &path) const
{
    QFile f(objectFile(path));
    // A missing object and an empty one both give an empty array; `hasObject` tells them apart.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

qint64 FakeObjectStore::objectSize(const QString &path) const { return QFileInfo(objectFile(path)).size(); }

int FakeObjectStore::stalled() const
{
    int n = 0;
    for (const Conn &c : m_conns)
        n += c.stall ? 1 : 0;
    return n;
}

void FakeObjectStore::releaseStalled()
{
    for (auto it = m_conns.begin(); it != m_conns.end(); ++it) {
        if (it->stall) {
            // The partial upload is removed and the file let go before the abort, so the queued
            // disconnect handler has nothing left to clean up.
            if (it->file && it->method == "PUT")
                it->file->remove();
            it->file.reset();
            it->stall = false;
            it.key()->abort();
        }
    }
}

// Takes the oldest fault that fits; an empty method fits any request. With a PUT fault queued
// before one for any method, a GET takes the second and leaves the first waiting.
std::optional<FakeObjectStore::Fault> FakeObjectStore::takeFault(const QByteArray &method)
{
    for (qsizetype i = 0; i < m_faults.size(); ++i) {
        if (m_faults.at(i).first.isEmpty() || m_faults.at(i).first == method)
            return m_faults.takeAt(i).second;
    }
    return std::nullopt;
}

void FakeObjectStore::onReadyRead(QTcpSocket *socket)
{
    Conn &conn = m_conns[socket];
    if (!conn.headDone) {
        // The head may arrive in pieces and is gathered up to 64 KiB; a connection that reaches
        // this without a blank line is aborted.
        conn.head += socket->read(64 * 1024 - conn.head.size());
        const qsizetype end = conn.head.indexOf("\r\n\r\n");
        if (end < 0) {
            if (conn.head.size() >= 64 * 1024)
                socket->abort();
            return;
        }
        // The read may have gone past the head into the body. With the blank line found at 196 the
        // body starts at 200; these bytes are kept until `startRequest` has opened a file for
        // them.
        const QByteArray rest = conn.head.mid(end + 4);
        conn.head.truncate(end);
        conn.headDone = true;
        startRequest(socket, conn);
        if (!rest.isEmpty() && conn.file && conn.method == "PUT") {
            conn.file->write(rest);
            conn.received += rest.size();
        }
    }
    if (conn.method == "PUT" && conn.file) {
        while (socket->bytesAvailable() > 0) {
            // Asks for no more than is still missing from the declared length; at zero the read is
            // empty and the loop ends.
            const QByteArray data = socket->read(qMin(chunkSize, conn.expected - conn.received));
            if (data.isEmpty())
                break;
            conn.file->write(data);
            conn.received += data.size();
        }
        // Noted before the steps below, since both the cut and a finished upload reset `conn`.
        if (m_hits.size() > conn.hit && conn.hit >= 0)
            m_hits[conn.hit].bodyBytes = conn.received;
        // Doubling avoids rounding: of 5 expected bytes the cut comes at 3. It is tested before
        // completion, so even a body that arrived whole is not stored.
        if (conn.cutHalfway && conn.received * 2 >= conn.expected) {
            conn.file->remove();
            conn = Conn{};
            conn.headDone = true; // anything more on this connection is ignored
            socket->abort();
            return;
        }
        if (conn.received >= conn.expected)
            finishPut(socket, conn);
    } else {
        socket->readAll(); // whatever follows an answered request is ignored
    }
}

void FakeObjectStore::startRequest(QTcpSocket *socket, Conn &conn)
{
    const QList<QByteArray> lines = conn.head.split('\n');
    // Trimming drops the carriage return left by the split. Missing parts of the request line read
    // as empty.
    const QList<QByteArray> start = lines.first().trimmed().split(' ');
    QHash<QByteArray, QByteArray> headers;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon > 0)
            headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    conn.method = start.value(0);
    const QUrl target(QString::fromUtf8(start.value(1)));
    conn.path = target.path().startsWith(prefix) ? target.path().mid(prefix.size()) : QString();
    // Recorded before any check, so refused requests are listed too. The status stays 0 until an
    // answer is started.
    m_hits.append({conn.method, conn.path, 0, 0});
    conn.hit = m_hits.size() - 1;

    const QUrlQuery query(target.query());
    const auto grant = m_grants.constFind(query.queryItemValue(QStringLiteral("X-Signature")));
    // Signature, method, path and time must all fit; an address made for GET cannot be used to
    // upload.
    const bool allowed = grant != m_grants.constEnd() && grant->method == conn.method && grant->path == conn.path &&
        grant->expiresMs > QDateTime::currentMSecsSinceEpoch();
    // Taken even if the grant fails, so a refused request uses up its fault as well.
    const std::optional<Fault> fault = takeFault(conn.method);
    if (!allowed || fault == Fault::http403)
        return answer(socket, conn, 403, "Forbidden");
    if (fault == Fault::http500)
        return answer(socket, conn, 500, "Internal Server Error");

    if (conn.method == "PUT") {
        bool lengthOk = false;
        conn.expected = headers.value("content-length").toLongLong(&lengthOk);
        if (!headers.contains("content-length") || !lengthOk || conn.expected < 0) {
            m_problems << conn.path + ": PUT without content-length";
            return answer(socket, conn, 411, "Length Required");
        }
        // The header must be present and empty; leaving it out is refused as much as giving a
        // type.
        if (!headers.contains("content-type") || !headers.value("content-type").isEmpty()) {
            m_problems << conn.path + ": PUT content-type is not empty: " + headers.value("content-type", "<absent>");
            return answer(socket, conn, 400, "Bad Request");
        }
        if (headers.contains("transfer-encoding"))
            m_problems << conn.path + ": PUT with transfer-encoding";
        // The other body faults, shortBody and noContentLength, change nothing for a PUT, though
        // they are used up by it.
        conn.stall = fault == Fault::stall;
        conn.cutHalfway = fault == Fault::cutShort;
        // The counter keeps parallel uploads apart. The file lies outside "objects/", so
        // `hasObject` does not see it until `finishPut` moves it.
        const QString file = m_folder.filePath(QStringLiteral(".incoming-%1").arg(m_nextTemp++));
        conn.file = std::make_shared<QFile>(file);
        if (!conn.file->open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("fake object store cannot write");
        // No body bytes will follow to trigger `onReadyRead`, so an empty upload is finished here.
        if (conn.expected == 0)
            finishPut(socket, conn);
        return;
    }
    if (conn.method == "GET") {
        if (!hasObject(conn.path))
            return answer(socket, conn, 404, "Not Found");
        conn.file = std::make_shared<QFile>(objectFile(conn.path));
        if (!conn.file->open(QIODevice::ReadOnly))
            return answer(socket, conn, 500, "Internal Server Error");
        const qint64 size = conn.file->size();
        // For an object of 1000 bytes: stall announces 1000, sends 500 and stays open; shortBody
        // announces 500 and sends 500, which looks complete; cutShort announces no length, sends
        // 500 and closes; noContentLength sends all 1000 and lets the close mark the end.
        const bool half = fault == Fault::stall || fault == Fault::shortBody || fault == Fault::cutShort;
        conn.toSend = half ? size / 2 : size;
        conn.stall = fault == Fault::stall;
        conn.closeAfter = fault == Fault::noContentLength || fault == Fault::cutShort;
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
        if (conn.closeAfter)
            head += "Connection: close\r\n\r\n";
        else
            head += "Content-Length: " + QByteArray::number(fault == Fault::shortBody ? conn.toSend : size) +
                "\r\nConnection: keep-alive\r\n\r\n";
        // Set before pumping, as a small object is finished within that call and `conn` is reset.
        m_hits[conn.hit].status = 200;
        socket->write(head);
        return pump(socket);
    }
    answer(socket, conn, 405, "Method Not Allowed");
}

void FakeObjectStore::finishPut(QTcpSocket *socket, Conn &conn)
{
    // A stalled upload stays here unanswered, with its temporary file, until it is released or the
    // client disconnects.
    if (conn.stall || !conn.file)
        return;
    conn.file->close();
    const QString target = objectFile(conn.path);
    QDir().mkpath(QFileInfo(target).path());
    // QFile's rename does not replace an existing file, so the old object has to go first.
    QFile::remove(target);
    if (!conn.file->rename(target))
        qFatal("fake object store cannot keep an object");
    // After the rename this QFile names the stored object, so it is dropped before any cleanup
    // could remove it.
    conn.file.reset();
    answer(socket, conn, 200, "OK");
}

// Called once when a GET starts and again whenever the socket has written something, which is what
// keeps a long body moving. Looking the entry up with find avoids creating one for a socket
// already forgotten.
void FakeObjectStore::pump(QTcpSocket *socket)
{
    auto it = m_conns.find(socket);
    if (it == m_conns.end() || it->method != "GET" || !it->file)
        return;
    Conn &conn = *it;
    // Keep at most two chunks queued in the socket.
    while (conn.toSend > 0 && socket->bytesToWrite() < 2 * chunkSize) {
        const QByteArray data = conn.file->read(qMin(chunkSize, conn.toSend));
        if (data.isEmpty())
            break;
        socket->write(data);
        conn.toSend -= data.size();
        m_hits[conn.hit].bodyBytes += data.size();
    }
    // Either more is to come with the next bytesWritten, or the request is stalled and holds the
    // connection open after its half.
    if (conn.toSend > 0 || conn.stall)
        return;
    conn.file.reset();
    // Bytes still queued in the socket are sent before it closes.
    if (conn.closeAfter)
        socket->disconnectFromHost();
    conn = Conn{};
}

void FakeObjectStore::answer(QTcpSocket *socket, Conn &conn, int status, const QByteArray &reason)
{
    if (conn.hit >= 0)
        m_hits[conn.hit].status = status;
    const QByteArray body = status == 200 ? QByteArray() : "<Error><Code>" + reason + "</Code></Error>";
    // An early refusal closes the connection: the rest of a PUT body is not read.
    const bool close = status != 200;
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\nContent-Length: " +
                  QByteArray::number(body.size()) + (close ? "\r\nConnection: close" : "") + "\r\n\r\n" + body);
    if (close) {
        // The method test matters: for a GET the file is the stored object itself, which must
        // survive a failed answer.
        if (conn.file && conn.method == "PUT")
            conn.file->remove();
        conn = Conn{};
        conn.headDone = true; // anything more on this connection is ignored
        socket->disconnectFromHost();
        return;
    }
    conn = Conn{};
}

} // namespace kvr::test
