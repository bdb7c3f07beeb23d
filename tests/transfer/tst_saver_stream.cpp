// The file writer fed by a streamed request body of the LAN server, over
// loopback: the way the upload route uses it.
#include "database/database_test_support.h"
#include "nearby/http/http_server.h"
#include "nearby/transfer/file_saver.h"
#include "nearby/transfer/saving_path.h"

#include <QProcess>
#include <QTcpSocket>
#include <QtTest>

#include <atomic>
#include <cstdio>

using namespace kvr;
using test::await;

namespace {

// POST /save?name=..&size=..: the body is written to that name below `folder`.
HttpRouter saveRouter(const QString &folder, std::atomic<int> *progressCalls, int *failed)
{
    HttpRouter r;
    r.post(
        QStringLiteral("/save"),
        [=](const HttpServerRequest &req) -> QFuture<HttpServerResponse> {
            std::shared_ptr<FileSaver> saver;
            try {
                saver = FileSaver::create(folder, req.queryValue(QStringLiteral("name")).value_or(QString()),
                                          req.queryValue(QStringLiteral("size")).value_or(QString()).toLongLong(),
                                          {}, [progressCalls](qint64) { ++*progressCalls; });
            } catch (const Error &e) {
                return QtFuture::makeReadyFuture(HttpServerResponse::refusal(400, e.message()));
            }
            return req.bodyStream->pipeTo(saver)
                .then(qApp, [saver](qint64) { return HttpServerResponse::json(200); })
                .onFailed(qApp, [failed, saver] {
                    saver->fail();
                    ++*failed;
                    return HttpServerResponse::refusal(500, QStringLiteral("Could not save file"));
                });
        },
        BodyMode::streamed);
    return r;
}

// The receiving process of the kill test: serves /save into the folder given
// and prints its port.
int runReceiver(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    static std::atomic<int> progressCalls{0};
    static int failed = 0;
    HttpServerConfig config;
    config.host = QStringLiteral("127.0.0.1");
    HttpServer::start(config, saveRouter(QString::fromLocal8Bit(argv[2]), &progressCalls, &failed))
        .then(&app, [](std::shared_ptr<HttpServer> server) {
            static std::shared_ptr<HttpServer> kept = server;
            std::printf("%d\n", int(kept->port()));
            std::fflush(stdout);
        });
    return app.exec();
}

} // namespace

class TestSaverStream : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::shared_ptr<HttpServer> m_server;
    std::atomic<int> m_progressCalls{0};
    int m_failed = 0;

    HttpRouter router() { return saveRouter(m_dir.path(), &m_progressCalls, &m_failed); }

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
        // Nor the hidden file they were being written to.
        for (const QString &name : files())
            QVERIFY2(!isReceivingTempName(name), qPrintable(name));
    }

    // The receiving process is killed (SIGKILL) in the middle of a body:
    // nothing is left under the file's name, the hidden remains go at the
    // next start, and the next file of that name gets it unnumbered.
    void killedDuringAnUploadLeavesNoFileUnderItsName()
    {
        QTemporaryDir folder;
        QProcess receiver;
        receiver.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--receive-into"), folder.path()});
        QVERIFY(receiver.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(receiver.canReadLine() || receiver.waitForReadyRead(50), 10000);
        const quint16 port = quint16(receiver.readLine().trimmed().toUInt());
        QVERIFY(port != 0);

        constexpr qint64 size = 4 * 1024 * 1024;
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        QVERIFY(socket.waitForConnected(2000));
        socket.write("POST /save?name=movie.mp4&size=" + QByteArray::number(size)
                     + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(size) + "\r\n\r\n"
                     + QByteArray(size / 2, 'x'));
        QVERIFY(socket.waitForBytesWritten(2000));
        const auto partial = [&] {
            for (const QFileInfo &info : QDir(folder.path()).entryInfoList(QDir::Files | QDir::Hidden))
                if (info.size() > 0)
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(partial(), 10000);
        QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("movie.mp4"))));
        receiver.kill();
        QVERIFY(receiver.waitForFinished(5000));

        QStringList left = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(left.size(), 1);
        QVERIFY(isReceivingTempName(left.first()));

        // This run is writing a file of its own meanwhile: that one stays.
        auto writing = FileSaver::create(folder.path(), QStringLiteral("other.bin"), 2, {});
        writing->write("o", 1);
        QCOMPARE(removeReceiveLeftovers(folder.path()), 1);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        writing->write("k", 1);
        writing->finish();

        auto next = FileSaver::create(folder.path(), QStringLiteral("movie.mp4"), 1, {});
        next->write("m", 1);
        next->finish();
        QCOMPARE(next->path(), folder.filePath(QStringLiteral("movie.mp4")));
        left = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
        left.sort();
        QCOMPARE(left, (QStringList{"movie.mp4", "other.bin"}));
    }

    // Leftovers are looked for below the folder too, never through a link,
    // and only names of that exact form go.
    void leftoversGoAndNothingElse()
    {
        QTemporaryDir folder;
        QTemporaryDir outside;
        const QString stale = QStringLiteral(".qinghedu-part-0123456789abcdef-7");
        const QStringList kept{QStringLiteral(".qinghedu-part-0123456789abcdef-7.txt"),
                               QStringLiteral(".qinghedu-part-notarun-1"), QStringLiteral("qinghedu-part-0123456789abcdef-7"),
                               QStringLiteral("a/.qinghedu-part-0123456789ABCDEF-1")};
        for (const QString &name : kept + QStringList{stale, "a/b/" + stale}) {
            QDir(folder.path()).mkpath(QFileInfo(name).path());
            QFile f(folder.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QFile outsideFile(outside.filePath(stale));
        QVERIFY(outsideFile.open(QIODevice::WriteOnly));
        outsideFile.close();
        QVERIFY(QFile::link(outside.path(), folder.filePath(QStringLiteral("link"))));
        QVERIFY(QDir(folder.path()).mkpath("c/" + stale)); // a folder of that name is the user's

        QCOMPARE(removeReceiveLeftovers(folder.path()), 2);
        for (const QString &name : kept)
            QVERIFY2(QFileInfo::exists(folder.filePath(name)), qPrintable(name));
        QVERIFY(QFileInfo(folder.filePath("c/" + stale)).isDir());
        QVERIFY(!QFileInfo::exists(folder.filePath(stale)));
        QVERIFY(!QFileInfo::exists(folder.filePath("a/b/" + stale)));
        QVERIFY(outsideFile.exists());
    }
};

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--receive-into") == 0)
        return runReceiver(argc, argv);
    QCoreApplication app(argc, argv);
    TestSaverStream test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_saver_stream.moc"
