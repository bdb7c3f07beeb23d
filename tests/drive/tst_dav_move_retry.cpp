/*
 * Checks what DavConnection::rename sends when its target folder is missing, using a small HTTP
 * server inside the test. Bytes gather in a buffer for each socket; serve() cuts whole requests
 * off its front, notes them in requests and answers with the next scripted status. The server
 * shares the test's thread, so it answers only while the await lets events run.
 */
#include "support/await_future.h"

#include "drive/webdav/dav_connection.h"
#include "drive/webdav/webdav_error.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace kvr;

namespace {

// A WebDAV server of one script: each request gets the next status; the
// requests are kept as "METHOD path destination overwrite".
class ScriptedServer : public QObject {
public:
    explicit ScriptedServer(QList<int> statuses) : m_statuses(std::move(statuses))
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so the queue is
            // emptied each time.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/dav/").arg(m_server.serverPort())); }
    QStringList requests;

private:
    void serve(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        // A read may end inside a request or hold more than one, so whole requests are taken and
        // the rest stays for the next readyRead.
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            qsizetype length = 0;
            QByteArray destination, overwrite;
            for (const QByteArray &line : lines.mid(1)) {
                const qsizetype colon = line.indexOf(':');
                const QByteArray name = line.left(colon).trimmed().toLower();
                const QByteArray value = line.mid(colon + 1).trimmed();
                if (name == "content-length")
                    length = value.toLongLong();
                else if (name == "destination")
                    destination = QUrl::fromEncoded(value).path().toUtf8();
                else if (name == "overwrite")
                    overwrite = value;
            }
            // The 4 counts the blank line's bytes: headers ending at 200 with a content-length of
            // 10 make a whole request at 214. The body is not used, but it must leave the buffer
            // too, or it would be read as the next request line.
            if (buffer.size() < end + 4 + length)
                return;
            buffer.remove(0, end + 4 + length);
            const QList<QByteArray> first = lines.first().trimmed().split(' ');
            // Trimming drops the spaces that an absent destination and overwrite leave, so a MKCOL
            // is noted as method and path alone.
            requests << QString::fromUtf8(first.value(0) + ' ' + QUrl::fromPercentEncoding(first.value(1)).toUtf8() +
                                          ' ' + destination + ' ' + overwrite)
                            .trimmed();
            // Past the end of the script the answer is 500, so a request too many gets an error
            // instead of no answer.
            const int status = m_statuses.isEmpty() ? 500 : m_statuses.takeFirst();
            socket->write("HTTP/1.1 " + QByteArray::number(status) + " Scripted\r\nContent-Length: 0\r\n\r\n");
        }
    }

    QTcpServer m_server;
    QList<int> m_statuses;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

} // namespace

// A rename into a folder that does not exist yet: the server answers 409,
// the folder is made, and the move is sent once more, never overwriting.
class DavMoveRetryTest : public QObject {
    Q_OBJECT

private slots:
    void movesAgainAfterMakingTheFolder()
    {
        ScriptedServer server({409, 201, 201});
        DavConnection dav(server.base(), QStringLiteral("u"), QStringLiteral("p"), DavAuthType::basic);
        test::await(dav.rename(QStringLiteral("/a b.txt"), QStringLiteral("/new/a b.txt")));
        QCOMPARE(server.requests,
                 (QStringList{QStringLiteral("MOVE /dav/a b.txt /dav/new/a b.txt F"), QStringLiteral("MKCOL /dav/new/"),
                              QStringLiteral("MOVE /dav/a b.txt /dav/new/a b.txt F")}));
    }

    // A second refusal is an error, not another round.
    void secondRefusalFails()
    {
        ScriptedServer server({409, 201, 409});
        DavConnection dav(server.base(), QStringLiteral("u"), QStringLiteral("p"), DavAuthType::basic);
        bool failed = false;
        try {
            test::await(dav.rename(QStringLiteral("/a"), QStringLiteral("/new/a")));
        } catch (const WebDavError &) {
            failed = true;
        }
        QVERIFY(failed);
        // The count matters as much as the error: a further round would run into the 500 past the
        // script's end and fail too, but with more than three requests.
        QCOMPARE(server.requests.size(), 3);
    }
};

QTEST_GUILESS_MAIN(DavMoveRetryTest)
#include "tst_dav_move_retry.moc"
