// The file writer fed by a streamed request body of the LAN server, over
// loopback: the way the upload route uses it.
#include "database/database_test_support.h"
#include "nearby/http/http_server.h"
#include "nearby/transfer/file_saver.h"
#include "nearby/transfer/saving_path.h"
#include "support/test_env.h"

#include <QDirIterator>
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
                                          req.queryValue(QStringLiteral("size")).value_or(QString()).toLongLong(), {},
                                          [progressCalls](qint64) { ++*progressCalls; });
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
        socket.write("POST /save?" + query + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(length) +
                     "\r\n\r\n" + body);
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
        socket.write("POST /save?name=big.bin&size=" + QByteArray::number(body.size()) +
                     " HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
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
        const QString leftover = leaveLeftover(folder.path(), QStringLiteral("movie.mp4"));
        QVERIFY(!leftover.isEmpty());
        QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("movie.mp4"))));

        QStringList left = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(left, QStringList{leftover});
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

    // Leftovers of this installation's earlier runs are looked for below the
    // folder too, never through a link. Whatever else has such a name stays:
    // the leftovers of another installation (another key) and names made by
    // hand in the old or the present form.
    void onlyOurLeftoversGo()
    {
        QTemporaryDir folder;
        QTemporaryDir outside;
        QTemporaryDir otherHome;
        const QString ours = leaveLeftover(folder.path(), QStringLiteral("a/b/movie.mp4"));
        QVERIFY(!ours.isEmpty());
        QProcessEnvironment otherInstallation = QProcessEnvironment::systemEnvironment();
        otherInstallation.insert(QStringLiteral("XDG_DATA_HOME"), otherHome.path());
        const QString theirs = leaveLeftover(folder.path(), QStringLiteral("a/movie.mp4"), otherInstallation);
        QVERIFY(!theirs.isEmpty());
        QVERIFY(QFileInfo(ours).fileName().size() == QFileInfo(theirs).fileName().size());

        const QString oldForm = QStringLiteral(".qinghedu-part-0123456789abcdef-7");
        const QString madeUp = QStringLiteral(".qinghedu-part-0123456789abcdef0123456789abcdef-7");
        const QStringList kept{theirs,
                               oldForm,
                               madeUp,
                               "a/" + madeUp,
                               ".qinghedu-part-0123456789abcdef-7.txt",
                               QStringLiteral("qinghedu-part-0123456789abcdef-7")};
        for (const QString &name : kept.mid(1)) {
            QDir(folder.path()).mkpath(QFileInfo(name).path());
            QFile f(folder.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // Our leftover's name, met outside the folder and as a folder.
        const QString oursName = QFileInfo(ours).fileName();
        QFile outsideFile(outside.filePath(oursName));
        QVERIFY(outsideFile.open(QIODevice::WriteOnly));
        outsideFile.close();
        QVERIFY(QFile::link(outside.path(), folder.filePath(QStringLiteral("link"))));
        QVERIFY(QDir(folder.path()).mkpath("c/" + oursName)); // a folder of that name is the user's

        QCOMPARE(removeReceiveLeftovers(folder.path()), 1);
        QVERIFY(!QFileInfo::exists(folder.filePath(ours)));
        for (const QString &name : kept)
            QVERIFY2(QFileInfo::exists(folder.filePath(name)), qPrintable(name));
        QVERIFY(QFileInfo(folder.filePath("c/" + oursName)).isDir());
        QVERIFY(outsideFile.exists());
    }

    // A received file never takes a name of the temporary form, so the
    // start-up cleaner of a later run never deletes it.
    void receivedNamesNeverLookLikeTemporaries_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("saved");

        // A temporary name of this run, as it appears in the folder.
        QTemporaryDir scratch;
        auto live = FileSaver::create(scratch.path(), QStringLiteral("x.bin"), 2, {});
        live->write("x", 1);
        const QStringList names = QDir(scratch.path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(names.size(), 1);
        const QString thisRun = names.first();
        live->fail();
        // And one of an earlier run of this installation.
        const QString earlierRun = QFileInfo(leaveLeftover(scratch.path(), QStringLiteral("y.bin"))).fileName();
        QVERIFY(isReceivingTempName(earlierRun));

        QTest::newRow("this run's form") << thisRun << "_" + thisRun;
        QTest::newRow("an earlier run's") << earlierRun << "_" + earlierRun;
        QTest::newRow("in a folder") << "docs/" + earlierRun << "docs/_" + earlierRun;
        QTest::newRow("the old form") << ".qinghedu-part-0123456789abcdef-7"
                                      << "_.qinghedu-part-0123456789abcdef-7";
        QTest::newRow("the prefix alone") << ".qinghedu-part-"
                                          << "_.qinghedu-part-";
        QTest::newRow("like it, not it") << "qinghedu-part-0123456789abcdef-7"
                                         << "qinghedu-part-0123456789abcdef-7";
    }
    void receivedNamesNeverLookLikeTemporaries()
    {
        QFETCH(QString, offered);
        QFETCH(QString, saved);
        QTemporaryDir folder;
        auto saver = FileSaver::create(folder.path(), offered, 3, {});
        saver->write("abc", 3);
        saver->finish();
        QCOMPARE(saver->path(), folder.filePath(saved));
        QVERIFY(!isReceivingTempName(QFileInfo(saver->path()).fileName()));

        // The next start of the application cleans the folder: the file stays.
        QProcess cleaner;
        cleaner.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--clean"), folder.path()});
        QVERIFY(cleaner.waitForFinished(10000));
        QCOMPARE(cleaner.exitCode(), 0);
        QVERIFY(QFileInfo::exists(folder.filePath(saved)));
    }

private:
    // Starts a receiving process (with `env`), sends it half the body of
    // `name` and kills it: answers the path, relative to `folder`, of the
    // hidden file it left.
    QString leaveLeftover(const QString &folder, const QString &name,
                          const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        const auto before = hiddenFiles(folder);
        QProcess receiver;
        receiver.setProcessEnvironment(env);
        receiver.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--receive-into"), folder});
        if (!receiver.waitForStarted(5000))
            return {};
        QDeadlineTimer ready(10000);
        while (!receiver.canReadLine() && !ready.hasExpired())
            receiver.waitForReadyRead(50);
        const quint16 port = quint16(receiver.readLine().trimmed().toUInt());
        if (port == 0)
            return {};

        constexpr qint64 size = 4 * 1024 * 1024;
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForConnected(2000))
            return {};
        socket.write("POST /save?name=" + QUrl::toPercentEncoding(name) + "&size=" + QByteArray::number(size) +
                     " HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(size) + "\r\n\r\n" +
                     QByteArray(size / 2, 'x'));
        socket.waitForBytesWritten(2000);
        QString left;
        for (QDeadlineTimer written(10000); left.isEmpty() && !written.hasExpired(); QTest::qWait(20)) {
            for (const auto &[path, size] : hiddenFiles(folder).asKeyValueRange())
                if (size > 0 && !before.contains(path))
                    left = path;
        }
        receiver.kill();
        receiver.waitForFinished(5000);
        return left;
    }

    // Every file below `folder` whose name starts with a dot, with its size.
    static QMap<QString, qint64> hiddenFiles(const QString &folder)
    {
        QMap<QString, qint64> files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            if (info.fileName().startsWith(QLatin1Char('.')))
                files.insert(QDir(folder).relativeFilePath(info.filePath()), info.size());
        }
        return files;
    }
};

int main(int argc, char **argv)
{
    // The children share the parent's home, and with it the installation.
    if (argc == 3 && qstrcmp(argv[1], "--receive-into") == 0)
        return runReceiver(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--clean") == 0) {
        QCoreApplication app(argc, argv);
        std::printf("%d\n", removeReceiveLeftovers(QString::fromLocal8Bit(argv[2])));
        return 0;
    }
    test::IsolatedHome home;
    QCoreApplication app(argc, argv);
    TestSaverStream test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_saver_stream.moc"
