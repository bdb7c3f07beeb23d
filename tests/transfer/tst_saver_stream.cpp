// The file writer fed by a streamed request body of the LAN server, over
// loopback: the way the upload route uses it.
#include "database/database_test_support.h"
#include "nearby/http/http_server.h"
#include "nearby/transfer/file_saver.h"

#include <QTcpSocket>
#include <QtTest>

#include <atomic>

using namespace kvr;
using test::await;

class TestSaverStream : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::shared_ptr<HttpServer> m_server;
    std::atomic<int> m_progressCalls{0};
    int m_failed = 0;

    // POST /save?name=..&size=..: the body is written to that name.
    HttpRouter router()
    {
        HttpRouter r;
        r.post(
            QStringLiteral("/save"),
            [this](const HttpServerRequest &req) -> QFuture<HttpServerResponse> {
                std::shared_ptr<FileSaver> saver;
                try {
                    saver = FileSaver::create(m_dir.path(), req.queryValue(QStringLiteral("name")).value_or(QString()),
                                              req.queryValue(QStringLiteral("size")).value_or(QString()).toLongLong(),
                                              {}, [this](qint64) { ++m_progressCalls; });
                } catch (const Error &e) {
                    return QtFuture::makeReadyFuture(HttpServerResponse::refusal(400, e.message()));
                }
                return req.bodyStream->pipeTo(saver)
                    .then(qApp, [saver](qint64) { return HttpServerResponse::json(200); })
                    .onFailed(qApp, [this, saver] {
                        saver->fail();
                        ++m_failed;
                        return HttpServerResponse::refusal(500, QStringLiteral("Could not save file"));
                    });
            },
            BodyMode::streamed);
        return r;
    }

    // Sends a request by hand: headers announcing `length`, then `body`, then closes.
    void sendRaw(const QByteArray &query, qint64 length, const QByteArray &body)
    {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), m_server->port());
        QVERIFY(socket.waitForConnected(2000));
        socket.write("POST /save?" + query + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(length)
                     + "\r\n\r\n" + body);
        QVERIFY(socket.waitForBytesWritten(2000));
        socket.waitForReadyRead(300);
        socket.disconnectFromHost();
    }

    QStringList files() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden); }

private slots:
    void initTestCase()
    {
        HttpServerConfig config;
        config.host = QStringLiteral("127.0.0.1");
        m_server = await(HttpServer::start(config, router()));
    }
    void cleanupTestCase() { m_server.reset(); }

    void aLargeBodyArrivesWhole()
    {
        QByteArray body(48 * 1024 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < body.size(); ++i)
            body[i] = char((i * 31) ^ (i >> 12));
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), m_server->port());
        QVERIFY(socket.waitForConnected(2000));
        socket.write("POST /save?name=big.bin&size=" + QByteArray::number(body.size())
                     + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
        for (qsizetype at = 0; at < body.size(); at += 1024 * 1024) {
            socket.write(body.mid(at, 1024 * 1024));
            socket.waitForBytesWritten(2000);
            QTest::qWait(5); // a slow sender, so progress is reported while writing
        }
        QTRY_VERIFY_WITH_TIMEOUT(socket.bytesAvailable() > 0 || socket.waitForReadyRead(50), 20000);
        QVERIFY(socket.readAll().startsWith("HTTP/1.1 200"));
        QFile saved(m_dir.filePath(QStringLiteral("big.bin")));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(saved.readAll() == body);
        QVERIFY(m_progressCalls.load() >= 2);
    }

    void overrunAndShortBodiesLeaveNoFile()
    {
        const int before = m_failed;
        sendRaw("name=over.bin&size=4", 10, "0123456789");
        QTRY_COMPARE_WITH_TIMEOUT(m_failed, before + 1, 5000);
        sendRaw("name=short.bin&size=10", 10, "01234");
        QTRY_COMPARE_WITH_TIMEOUT(m_failed, before + 2, 5000);
        QVERIFY(!files().contains(QStringLiteral("over.bin")));
        QVERIFY(!files().contains(QStringLiteral("short.bin")));
    }
};

QTEST_GUILESS_MAIN(TestSaverStream)
#include "tst_saver_stream.moc"
