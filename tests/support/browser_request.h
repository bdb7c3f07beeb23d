/*
 * Sends one HTTP request as soon as it is built, over a plain TCP socket, and collects the raw
 * bytes that come back. Because the request asks the server to close the connection, the end of
 * the connection marks the end of the answer. reply() runs the event loop until then and splits
 * the bytes into status, headers and body.
 */
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

namespace kvr::test {

// A browser's plain HTTP/1.1 request on its own connection from a chosen
// local address, answered while the event loop runs.
struct BrowserReply {
    int status = 0;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// One request on its own connection, answered while the event loop runs.
class BrowserRequest {
public:
    BrowserRequest(int port, const QByteArray &method, const QByteArray &target,
                   const QString &from = QStringLiteral("127.0.0.1"), const QByteArray &userAgent = {})
    {
        // Binding before connecting fixes the source address the server sees as its peer.
        m_socket.bind(QHostAddress(from));
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
        QByteArray head = method + ' ' + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
        if (!userAgent.isEmpty())
            head += "User-Agent: " + userAgent + "\r\n";
        if (method == "POST")
            head += "Content-Length: 0\r\n";
        // The socket is still connecting here; QTcpSocket buffers the bytes and sends them once
        // connected.
        m_socket.write(head + "\r\n");
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { m_raw += m_socket.readAll(); });
    }
    bool finished() const { return m_socket.state() == QAbstractSocket::UnconnectedState; }
    BrowserReply reply(int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!finished() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Takes whatever is still unread in the socket; on a timeout, parsing goes on with what
        // has arrived.
        m_raw += m_socket.readAll();
        BrowserReply r;
        const qsizetype split = m_raw.indexOf("\r\n\r\n");
        // Without a complete header block the status stays 0.
        if (split < 0)
            return r;
        const QList<QByteArray> lines = m_raw.left(split).split('\n');
        // In "HTTP/1.1 200 OK" the code starts at index 9.
        r.status = lines.first().mid(9, 3).toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            r.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        r.body = m_raw.mid(split + 4);
        return r;
    }

private:
    QTcpSocket m_socket;
    QByteArray m_raw;
};

} // namespace kvr::test
