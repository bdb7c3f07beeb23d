// The send side against a scripted receiver over loopback: the real peer
// client and SendNotifier, a test server that records what arrives and
// answers as each case needs.
#include "core/identity/device_info.h"
#include "core/logging/in_app_logs.h"
#include "core/logging/logger.h"
#include "core/settings/persistence_service.h"
#include "core/settings/settings_notifier.h"
#include "nearby/api_route.h"
#include "nearby/chat/unify_message_provider.h"
#include "nearby/device_full_info.h"
#include "nearby/http/http_client_set.h"
#include "nearby/http/http_error.h"
#include "nearby/http/http_server.h"
#include "nearby/http/detail/network_error.h"
#include "nearby/send/human_error_message.h"
#include "nearby/send/progress_throttle.h"
#include "nearby/send/send_notifier.h"
#include "nearby/server/server_notifier.h"
#include "nearby/transfer/cross_file_converters.h"
#include "nearby/transfer/progress_notifier.h"
#include "nearby/transfer/selected_sending_files_notifier.h"
#include "nearby/transfer/send_history_notifier.h"
#include "support/await_future.h"
#include "support/test_env.h"
#include "support/wait.h"
#include "support/wall_clock.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <thread>

using namespace kvr;
using kvr::test::await;

namespace {

QByteArray message(const QString &text)
{
    return QJsonDocument(QJsonObject{{"message", text}}).toJson(QJsonDocument::Compact);
}

// Collects an upload body on the network thread; optionally slowly.
class MemorySink : public BodySink {
public:
    explicit MemorySink(int delayMs) : m_delayMs(delayMs) {}
    void write(const char *data, qsizetype size) override
    {
        if (m_delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_delayMs));
        bytes.append(data, size);
    }
    QByteArray bytes;

private:
    int m_delayMs;
};

// A receiver that answers offers and uploads as the test sets it up, on the
// v2 and the v1 paths, and records every request.
struct FakeReceiver {
    struct Upload {
        QString path;
        QUrlQuery query;
        QByteArray contentType;
        QByteArray contentLength;
        QByteArray body;
    };

    std::shared_ptr<HttpServer> server;
    int port = 0;
    // The answer to an offer; by default every file with a token "tok-<id>".
    std::function<HttpServerResponse(const QString &path, const QJsonObject &offer)> answerOffer;
    // A refusal for an upload of that file name, instead of reading it.
    QMap<QString, HttpServerResponse> refuseUpload;
    // Uploads are held unanswered (and unread) until the test ends.
    bool holdUploads = false;
    // Each body is read whole, then its answer waits for release().
    bool holdAfterBody = false;
    // Each body is read whole, then answered with this refusal.
    std::optional<HttpServerResponse> refuseAfterBody;
    int sinkDelayMs = 0;

    QStringList offerPaths;
    QList<QJsonObject> offers;
    QList<Upload> uploads;
    QStringList cancels; // path?query of each cancel request
    QList<std::shared_ptr<QPromise<HttpServerResponse>>> held;

    QString nameOf(const QString &fileId) const
    {
        for (const QJsonValue &file : offers.last().value("files").toObject())
            if (file.toObject().value("id").toString() == fileId)
                return file.toObject().value("fileName").toString();
        return {};
    }

    void start()
    {
        HttpRouter router;
        for (const ApiRoute route : {ApiRoute::prepareUpload}) {
            for (const QString &path : {apiRouteV2Path(route), apiRouteV1Path(route)}) {
                router.post(path, [this, path](const HttpServerRequest &r) {
                    offerPaths << path;
                    offers << QJsonDocument::fromJson(r.body).object();
                    return QtFuture::makeReadyFuture(answerOffer(path, offers.last()));
                });
            }
        }
        for (const QString &path : {apiRouteV2Path(ApiRoute::upload), apiRouteV1Path(ApiRoute::upload)}) {
            router.post(
                path,
                [this, path](const HttpServerRequest &r) -> QFuture<HttpServerResponse> {
                    Upload upload{path, r.query, r.header("content-type"), r.header("content-length"), {}};
                    const QString name = nameOf(r.queryValue("fileId").value_or(QString()));
                    if (refuseUpload.contains(name)) {
                        uploads << upload;
                        return QtFuture::makeReadyFuture(refuseUpload.value(name));
                    }
                    if (holdUploads) {
                        uploads << upload;
                        auto promise = std::make_shared<QPromise<HttpServerResponse>>();
                        promise->start();
                        held << promise;
                        return promise->future();
                    }
                    auto sink = std::make_shared<MemorySink>(sinkDelayMs);
                    return r.bodyStream->pipeTo(sink)
                        .then(qApp,
                              [this, upload, sink](qint64) mutable -> QFuture<HttpServerResponse> {
                                  upload.body = sink->bytes;
                                  uploads << upload;
                                  if (refuseAfterBody)
                                      return QtFuture::makeReadyFuture(*refuseAfterBody);
                                  if (!holdAfterBody)
                                      return QtFuture::makeReadyFuture(HttpServerResponse::json(200));
                                  auto promise = std::make_shared<QPromise<HttpServerResponse>>();
                                  promise->start();
                                  held << promise;
                                  return promise->future();
                              })
                        .unwrap();
                },
                BodyMode::streamed);
        }
        for (const QString &path : {apiRouteV2Path(ApiRoute::cancel), apiRouteV1Path(ApiRoute::cancel)}) {
            router.post(path, [this, path](const HttpServerRequest &r) {
                cancels << path + QLatin1Char('?') + r.query.toString();
                return QtFuture::makeReadyFuture(HttpServerResponse::json(200));
            });
        }
        answerOffer = [](const QString &path, const QJsonObject &offer) {
            QJsonObject tokens;
            for (const QString &id : offer.value("files").toObject().keys())
                tokens.insert(id, "tok-" + id);
            if (path.contains("/v1/"))
                return HttpServerResponse::json(200, tokens);
            return HttpServerResponse::json(200, QJsonObject{{"sessionId", "remote-1"}, {"files", tokens}});
        };
        HttpServerConfig config;
        config.host = QStringLiteral("127.0.0.1");
        config.bodyLimit = 16 * 1024 * 1024; // offers of many files
        server = await(HttpServer::start(config, std::move(router)));
        port = server->port();
    }

    // Answers every held upload.
    void release(const HttpServerResponse &response)
    {
        for (const auto &promise : std::as_const(held)) {
            promise->addResult(response);
            promise->finish();
        }
        held.clear();
    }

    void stop()
    {
        release(HttpServerResponse::json(200));
        if (server)
            await(server->close());
        server.reset();
    }

    // Answers the offer by accepting only the files of these names.
    void acceptOnly(const QStringList &names)
    {
        answerOffer = [names](const QString &, const QJsonObject &offer) {
            QJsonObject tokens;
            for (const QJsonValue &file : offer.value("files").toObject())
                if (names.contains(file.toObject().value("fileName").toString()))
                    tokens.insert(file.toObject().value("id").toString(), "tok");
            return HttpServerResponse::json(200, QJsonObject{{"sessionId", "remote-1"}, {"files", tokens}});
        };
    }
};

} // namespace

class TestSendSession : public QObject {
    Q_OBJECT

    std::unique_ptr<test::IsolatedHome> m_home;
    std::unique_ptr<QTemporaryDir> m_files;
    std::unique_ptr<Container> m_container;
    FakeReceiver m_receiver;

    Container &c() { return *m_container; }
    SendNotifier &send() { return c().read(sendProvider); }

    Device target(const QString &version = QStringLiteral("2.0"))
    {
        Device d;
        d.did = QStringLiteral("did-fake");
        d.ip = QStringLiteral("127.0.0.1");
        d.version = version;
        d.port = m_receiver.port;
        d.alias = QStringLiteral("Fake");
        return d;
    }

    CrossFile file(const QString &relative, const QByteArray &content)
    {
        const QString path = m_files->filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write a test file");
        f.write(content);
        f.close();
        CrossFile cross = CrossFileConverters::convertFilePath(path);
        cross.name = relative;
        return cross;
    }

    QList<CrossFile> threeFiles()
    {
        return {file("a.jpg", QByteArray(3000, 'a')), file("dir/b.txt", "bee"), file("c.bin", QByteArray(70000, 'c'))};
    }

    // Puts the files in the outbox (which keeps them by path).
    void fillOutbox(const QList<CrossFile> &files)
    {
        await(c().read(selectedSendingFilesProvider).addFiles<CrossFile>([](const CrossFile &f) { return f; }, files));
    }

    // The outcome recorded for each file, oldest first.
    QList<SendOutcome> historyOutcomes()
    {
        QList<SendOutcome> outcomes;
        for (const SendHistoryEntry &e : c().read(sendHistoryProvider).state())
            outcomes.prepend(e.result());
        return outcomes;
    }

    QStringList historyNames()
    {
        QStringList names;
        for (const SendHistoryEntry &e : c().read(sendHistoryProvider).state())
            names.prepend(e.fileName);
        return names;
    }

    // Waits until the session reaches the status (or is gone when none).
    bool waitForStatus(const QString &id, std::optional<SessionStatus> status)
    {
        return test::waitUntil([&] {
            const auto s = send().session(id);
            return status ? (s && s->status == *status) : !s;
        });
    }

    void newContainer(std::vector<Container::Override> overrides = {})
    {
        m_container.reset();
        PersistenceService::resetForTests();
        auto service = PersistenceService::initialize();
        DeviceInfoResult raw{QStringLiteral("did-me"), DeviceType::desktop, QStringLiteral("Linux"),
                             QStringLiteral("box")};
        overrides.push_back(overrideWith(persistenceProvider, service));
        overrides.push_back(overrideWith(deviceRawInfoProvider, raw));
        m_container = std::make_unique<Container>(std::move(overrides));
    }

private slots:
    void initTestCase()
    {
        PersistenceService::resetForTests();
        m_home = std::make_unique<test::IsolatedHome>();
    }

    void init()
    {
        m_files = std::make_unique<QTemporaryDir>();
        newContainer();
        m_receiver = FakeReceiver();
        m_receiver.start();
    }

    void cleanup()
    {
        m_receiver.stop();
        m_container.reset();
        PersistenceService::resetForTests();
    }

    // Every accepted file arrives byte-identical under its name with its
    // MIME type and length; the session goes, the outbox is emptied, each
    // file is in the history and the pages went waiting → progress → home.
    void sendsEveryAcceptedFile()
    {
        const auto files = threeFiles();
        fillOutbox(files);
        QSignalSpy sendPage(&send(), &SendNotifier::sendPageRequested);
        QSignalSpy progressPage(&send(), &SendNotifier::progressPageRequested);
        QSignalSpy root(&send(), &SendNotifier::rootRequested);

        const SendStart start = send().startSession(target(), files);
        QCOMPARE(sendPage.size(), 1);
        QCOMPARE(sendPage.first().first().toString(), start.sessionId);
        await(start.done);

        QVERIFY(!send().session(start.sessionId));
        QCOMPARE(m_receiver.uploads.size(), 3);
        const QStringList expectedTypes{"image/jpeg", "text/plain", "application/octet-stream"};
        for (int i = 0; i < 3; ++i) {
            const auto &upload = m_receiver.uploads[i];
            QCOMPARE(m_receiver.nameOf(upload.query.queryItemValue("fileId")), files[i].name);
            QCOMPARE(upload.path, apiRouteV2Path(ApiRoute::upload));
            QCOMPARE(upload.query.queryItemValue("sessionId"), QStringLiteral("remote-1"));
            QCOMPARE(upload.query.queryItemValue("token"), "tok-" + upload.query.queryItemValue("fileId"));
            QCOMPARE(upload.contentType, expectedTypes[i].toUtf8());
            QCOMPARE(upload.contentLength.toLongLong(), files[i].size);
            QFile original(*files[i].path);
            QVERIFY(original.open(QIODevice::ReadOnly));
            QCOMPARE(upload.body, original.readAll());
        }
        QTRY_COMPARE(historyNames(), (QStringList{"a.jpg", "dir/b.txt", "c.bin"}));
        const SendHistoryEntry newest = c().read(sendHistoryProvider).state().first();
        QCOMPARE(newest.receiverAlias, QStringLiteral("Fake"));
        QCOMPARE(newest.receiverDeviceId, std::optional<QString>("did-fake"));
        QCOMPARE(newest.path, files[2].path);
        QCOMPARE(c().read(selectedSendingFilesProvider).state().size(), 0);
        QCOMPARE(progressPage.size(), 1);
        QCOMPARE(progressPage.first().at(1).toBool(), false); // sendMode single: no app bar
        QCOMPARE(progressPage.first().at(2).toBool(), true);  // and the page closes the session
        QVERIFY(root.size() >= 2);                            // before the progress page and at the end
        QCOMPARE(c().read(progressProvider).getFinishedCount(start.sessionId), 0); // removed with the session

        // The offer named this device and each file once, with MIME types.
        const QJsonObject offer = m_receiver.offers.first();
        QCOMPARE(m_receiver.offerPaths.first(), apiRouteV2Path(ApiRoute::prepareUpload));
        QCOMPARE(offer.value("info").toObject().value("did").toString(), QStringLiteral("did-me"));
        QCOMPARE(offer.value("info").toObject().value("protocol").toString(),
                 c().read(deviceFullInfoProvider).state().https ? QStringLiteral("https") : QStringLiteral("http"));
        QCOMPARE(offer.value("files").toObject().size(), 3);
        for (const QJsonValue &f : offer.value("files").toObject()) {
            QVERIFY(!f.toObject().contains("preview"));
            QVERIFY(f.toObject().value("fileType").toString().contains('/'));
        }
    }

    // Many small files read ahead in batches, with larger and empty ones
    // among them: each upload carries its own file's bytes, in the order
    // offered, across the batches' edges.
    void manySmallFilesKeepTheirBytesAndOrder()
    {
        QList<CrossFile> files;
        for (int i = 0; i < 150; ++i) {
            const int size = i % 37 == 5 ? 70000 + i : (i * 131) % 9000;
            QByteArray bytes(size, char('a' + i % 26));
            if (size > 0)
                bytes[0] = char(i);
            files << file(QStringLiteral("f%1.bin").arg(i), bytes);
        }
        const SendStart start = send().startSession(target(), files);
        await(start.done);

        QCOMPARE(m_receiver.uploads.size(), files.size());
        for (int i = 0; i < files.size(); ++i) {
            const auto &upload = m_receiver.uploads[i];
            QCOMPARE(m_receiver.nameOf(upload.query.queryItemValue("fileId")), files[i].name);
            QFile original(*files[i].path);
            QVERIFY(original.open(QIODevice::ReadOnly));
            QCOMPARE(upload.body, original.readAll());
        }
    }

    // The receiver takes two of three files: the third is skipped, never
    // uploaded and not in the history; multiple mode keeps the app bar.
    void partlyAccepted()
    {
        PersistenceService::getSP().setString(QStringLiteral("cv_send_mode"), QStringLiteral("multiple"));
        const auto files = threeFiles();
        fillOutbox(files);
        m_receiver.acceptOnly({"a.jpg", "c.bin"});
        QSignalSpy progressPage(&send(), &SendNotifier::progressPageRequested);
        const SendStart start = send().startSession(target(), files);
        await(start.done);
        QCOMPARE(m_receiver.uploads.size(), 2);
        QTRY_COMPARE(historyNames(), (QStringList{"a.jpg", "c.bin"}));
        QVERIFY(!send().session(start.sessionId));
        QCOMPARE(c().read(selectedSendingFilesProvider).state().size(), 0);
        QCOMPARE(progressPage.first().at(1).toBool(), true);
        QCOMPARE(progressPage.first().at(2).toBool(), false);
    }

    // Refusals of the offer: the session stays with the outcome for the
    // waiting page, nothing is uploaded, the outbox keeps its files.
    void refusedOffer_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("error");
        QTest::newRow("declined") << 403 << message("File request declined by recipient")
                                  << int(SessionStatus::declined) << QString();
        QTest::newRow("busy") << 409 << message("Blocked by another session") << int(SessionStatus::recipientBusy)
                              << QString();
        QTest::newRow("no files") << 400 << message("Request must contain at least one file")
                                  << int(SessionStatus::finishedWithErrors) << QStringLiteral("对方拒绝了请求");
        QTest::newRow("plain body") << 500 << QByteArray("Internal Server Error")
                                    << int(SessionStatus::finishedWithErrors)
                                    << QStringLiteral("对方设备处理请求时出错");
        QTest::newRow("bad answer") << 200 << QByteArray("{\"files\":{}}") << int(SessionStatus::finishedWithErrors)
                                    << QStringLiteral("数据格式有误，无法读取");
    }
    void refusedOffer()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, expected);
        QFETCH(QString, error);
        m_receiver.answerOffer = [status, body](const QString &, const QJsonObject &) {
            return HttpServerResponse::text(status, body, "application/json");
        };
        const auto files = threeFiles();
        fillOutbox(files);
        const SendStart start = send().startSession(target(), files);
        await(start.done);
        const auto session = send().session(start.sessionId);
        QVERIFY(session);
        QCOMPARE(int(session->status), expected);
        if (error.isEmpty())
            QVERIFY(!session->errorMessage);
        else
            QCOMPARE(session->errorMessage, std::optional<QString>(error));
        QVERIFY(m_receiver.uploads.isEmpty());
        QCOMPARE(c().read(selectedSendingFilesProvider).state().size(), 3);

        // The waiting page closes it: the receiver is told, the session goes.
        await(send().cancelSession(start.sessionId));
        QVERIFY(!send().session(start.sessionId));
        QCOMPARE(m_receiver.cancels.size(), 1);
        QCOMPARE(c().read(selectedSendingFilesProvider).state().size(), 3);
    }

    // Nobody listening: the offer fails with the client's own text.
    void refusedConnection()
    {
        Device nowhere = target();
        m_receiver.stop();
        const SendStart start = send().startSession(nowhere, threeFiles());
        await(start.done);
        const auto session = send().session(start.sessionId);
        QVERIFY(session);
        QCOMPARE(session->status, SessionStatus::finishedWithErrors);
        QCOMPARE(session->errorMessage, std::optional<QString>("对方拒绝了连接"));
    }

    // Nothing accepted (204, or an empty token map): nothing was sent, so the
    // session goes without finishing, the outbox keeps its files, no page
    // but home comes up and no history is written.
    void nothingAccepted_data()
    {
        QTest::addColumn<bool>("noContent");
        QTest::newRow("204") << true;
        QTest::newRow("empty map") << false;
    }
    void nothingAccepted()
    {
        QFETCH(bool, noContent);
        m_receiver.answerOffer = [noContent](const QString &, const QJsonObject &) {
            if (noContent) {
                HttpServerResponse r;
                r.status = 204;
                return r;
            }
            return HttpServerResponse::json(200, QJsonObject{{"sessionId", "remote-1"}, {"files", QJsonObject()}});
        };
        const auto files = threeFiles();
        fillOutbox(files);
        QSignalSpy progressPage(&send(), &SendNotifier::progressPageRequested);
        QSignalSpy root(&send(), &SendNotifier::rootRequested);
        const SendStart start = send().startSession(target(), files);
        await(start.done);
        QVERIFY(!send().session(start.sessionId));
        QCOMPARE(root.size(), 1);
        QCOMPARE(progressPage.size(), 0);
        QCOMPARE(c().read(selectedSendingFilesProvider).state().size(), 3);
        QVERIFY(m_receiver.uploads.isEmpty());
        // An entry recorded now lands after any the session recorded.
        SendHistoryEntry marker;
        marker.id = marker.fileName = QStringLiteral("marker");
        marker.timestamp = QDateTime::currentDateTime();
        QVERIFY(await(c().read(sendHistoryProvider).addEntry(marker)));
        QVERIFY(test::waitUntil([&] { return !historyNames().isEmpty(); }));
        QCOMPARE(historyNames(), QStringList{QStringLiteral("marker")});
    }

    // The second of three uploads is refused: the third is still sent, the
    // session stays finished with errors with the refusal's text, the outbox
    // keeps its files, and all three are in the history.
    void failedUpload()
    {
        const auto files = threeFiles();
        fillOutbox(files);
        m_receiver.refuseUpload.insert("dir/b.txt", HttpServerResponse::refusal(403, "Invalid token"));
        QSignalSpy root(&send(), &SendNotifier::rootRequested);
        const SendStart start = send().startSession(target(), files);
        await(start.done);
        const auto session = send().session(start.sessionId);
        QVERIFY(session);
        QCOMPARE(session->status, SessionStatus::finishedWithErrors);
        QVERIFY(session->endTime);
        QCOMPARE(session->files[0].status, FileStatus::finished);
        QCOMPARE(session->files[1].status, FileStatus::failed);
        QCOMPARE(session->files[1].errorMessage, std::optional<QString>("对方拒绝了请求"));
        QCOMPARE(session->files[2].status, FileStatus::finished);
        QCOMPARE(m_receiver.uploads.size(), 3);
        QTRY_COMPARE(historyNames(), (QStringList{"a.jpg", "dir/b.txt", "c.bin"}));
        QCOMPARE(c().read(selectedSendingFilesProvider).state().size(), 3);
        QCOMPARE(c().read(progressProvider).getFinishedCount(start.sessionId), 2);
        QCOMPARE(root.size(), 1); // only before the progress page
        QCOMPARE(historyOutcomes(), (QList<SendOutcome>{SendOutcome::sent, SendOutcome::failed, SendOutcome::sent}));
        QVERIFY(m_receiver.cancels.isEmpty()); // the receiver answered every upload

        // Closing it from the progress page keeps the outbox.
        send().closeSession(start.sessionId);
        QVERIFY(!send().session(start.sessionId));
        QCOMPARE(c().read(selectedSendingFilesProvider).state().size(), 3);
    }

    // A file deleted after it went into the outbox cannot be read: the other
    // files are still sent, and the receiver, which would wait for the
    // missing file, is told at once that the session is over; closing the
    // page later tells it nothing more. The history keeps each file's outcome.
    void anUnreadableFileEndsTheReceiversSessionAtOnce()
    {
        const auto files = threeFiles();
        fillOutbox(files);
        QVERIFY(QFile::remove(*files[1].path));
        const SendStart start = send().startSession(target(), files);
        await(start.done);
        const auto session = send().session(start.sessionId);
        QVERIFY(session);
        QCOMPARE(session->status, SessionStatus::finishedWithErrors);
        QCOMPARE(session->files[1].status, FileStatus::failed);
        QCOMPARE(m_receiver.uploads.size(), 2);
        QTRY_COMPARE(m_receiver.cancels, QStringList{apiRouteV2Path(ApiRoute::cancel) + "?sessionId=remote-1"});
        QTRY_COMPARE(historyOutcomes(),
                     (QList<SendOutcome>{SendOutcome::sent, SendOutcome::failed, SendOutcome::sent}));

        await(send().cancelSession(start.sessionId));
        QVERIFY(!send().session(start.sessionId));
        QTest::qWait(100);
        QCOMPARE(m_receiver.cancels.size(), 1);
    }

    // A receiver that stops answering during an upload (its host went away):
    // the upload fails once nothing moved for the stall time, the files
    // behind it fail at once for the same reason instead of each waiting in
    // turn, and the session ends with errors; the receiver is told.
    void aStalledUploadEndsTheSession()
    {
        newContainer({overrideWith(transferStallProvider, std::chrono::milliseconds(1000))});
        m_receiver.holdUploads = true;
        const auto files = threeFiles();
        const SendStart start = send().startSession(target(), files);
        await(start.done);
        const auto session = send().session(start.sessionId);
        QVERIFY(session);
        QCOMPARE(session->status, SessionStatus::finishedWithErrors);
        for (const SendingFile &f : session->files) {
            QCOMPARE(f.status, FileStatus::failed);
            QCOMPARE(f.errorMessage, std::optional<QString>(QStringLiteral("等待对方回复超时")));
        }
        // The last file never went: the ones before it were stopped first.
        QVERIFY2(m_receiver.uploads.size() < 3, qPrintable(QString::number(m_receiver.uploads.size())));
        QTRY_COMPARE(m_receiver.cancels, QStringList{apiRouteV2Path(ApiRoute::cancel) + "?sessionId=remote-1"});
        QTRY_COMPARE(historyOutcomes(),
                     (QList<SendOutcome>{SendOutcome::failed, SendOutcome::failed, SendOutcome::failed}));
        QCOMPARE(c().read(progressProvider).getFinishedCount(start.sessionId), 0);
    }

    // The receiver takes every byte of each file and then cannot save it
    // (its folder is full or not writable): a file whose bytes are all out
    // is not counted as arrived while its answer is awaited, and once the
    // answers are failures nothing counts, neither files nor bytes.
    void filesTheReceiverCouldNotSaveDoNotCount()
    {
        qint64 now = 0;
        send().setProgressClock([&now] { return now += 100; }); // every report passes
        QList<CrossFile> files;
        for (int i = 0; i < 5; ++i)
            files << file(QStringLiteral("f%1.bin").arg(i), QByteArray(800 * 1000, char('0' + i)));
        m_receiver.holdAfterBody = true;
        const SendStart start = send().startSession(target(), files, true);
        auto &progress = c().read(progressProvider);
        const auto progressOf = [&](int i) {
            const auto session = send().session(start.sessionId);
            return session ? progress.getProgress(start.sessionId, session->files[i].file.id) : -1.0;
        };
        QVERIFY(test::waitUntil([&] { return m_receiver.held.size() == 1 && progressOf(0) > 0.999; }));
        QCOMPARE(progress.getFinishedCount(start.sessionId), 0);

        const HttpServerResponse refusal = HttpServerResponse::refusal(500, "Could not save file");
        m_receiver.refuseAfterBody = refusal;
        m_receiver.release(refusal);
        await(start.done);
        const auto session = send().session(start.sessionId);
        QVERIFY(session);
        QCOMPARE(session->status, SessionStatus::finishedWithErrors);
        for (int i = 0; i < files.size(); ++i) {
            QCOMPARE(session->files[i].status, FileStatus::failed);
            QCOMPARE(progressOf(i), 0.0);
        }
        QCOMPARE(m_receiver.uploads.size(), 5);
        QCOMPARE(progress.getFinishedCount(start.sessionId), 0);
    }

    // A single outbox text goes out as a message (its text as preview); with
    // another file beside it there is no preview. From memory it is sent as is.
    void singleTextOffer()
    {
        await(c().read(selectedSendingFilesProvider).addMessage(QStringLiteral("你好 hello")));
        const CrossFile text = c().read(selectedSendingFilesProvider).state().first();
        await(send().startSession(target(), {text}).done);
        QCOMPARE(m_receiver.offers.size(), 1);
        const QJsonObject offered = m_receiver.offers[0].value("files").toObject().begin()->toObject();
        QCOMPARE(offered.value("preview").toString(), QStringLiteral("你好 hello"));
        QCOMPARE(offered.value("fileType").toString(), QStringLiteral("text/plain"));
        QCOMPARE(m_receiver.uploads.first().body, QStringLiteral("你好 hello").toUtf8());

        await(send().startSession(target(), {text, file("x.bin", "x")}).done);
        for (const QJsonValue &f : m_receiver.offers[1].value("files").toObject())
            QVERIFY(!f.toObject().contains("preview"));
    }

    // A "1.0" peer: v1 paths, kinds by name, the bare token map as answer,
    // uploads with fileId and token only, a cancel without a query.
    void legacyPeer()
    {
        const auto files = threeFiles();
        const SendStart start = send().startSession(target("1.0"), files);
        await(start.done);
        QCOMPARE(m_receiver.offerPaths, QStringList{apiRouteV1Path(ApiRoute::prepareUpload)});
        QStringList kinds;
        for (const QJsonValue &f : m_receiver.offers[0].value("files").toObject())
            kinds << f.toObject().value("fileType").toString();
        kinds.sort();
        QCOMPARE(kinds, (QStringList{"image", "other", "text"}));
        QCOMPARE(m_receiver.uploads.size(), 3);
        for (const auto &upload : m_receiver.uploads) {
            QCOMPARE(upload.path, apiRouteV1Path(ApiRoute::upload));
            QCOMPARE(upload.query.queryItems().size(), 2);
            QCOMPARE(upload.query.queryItemValue("token"), "tok-" + upload.query.queryItemValue("fileId"));
        }
        QVERIFY(!send().session(start.sessionId));

        // Cancelled while uploading: the cancel carries no session id.
        m_receiver.holdUploads = true;
        const SendStart held = send().startSession(target("1.0"), threeFiles());
        QVERIFY(waitForStatus(held.sessionId, SessionStatus::sending));
        QTRY_COMPARE(m_receiver.uploads.size(), 4);
        await(send().cancelSession(held.sessionId));
        QCOMPARE(m_receiver.cancels, QStringList{apiRouteV1Path(ApiRoute::cancel) + "?"});
    }

    // The user cancels during the first of three uploads: it is aborted, the
    // receiver hears the cancel with its session id, the session goes and
    // no later file starts.
    void cancelledBySender()
    {
        m_receiver.holdUploads = true;
        const auto files = threeFiles();
        fillOutbox(files);
        const SendStart start = send().startSession(target(), files);
        QVERIFY(waitForStatus(start.sessionId, SessionStatus::sending));
        QTRY_COMPARE(m_receiver.uploads.size(), 1);
        await(send().cancelSession(start.sessionId));
        QVERIFY(!send().session(start.sessionId));
        QCOMPARE(m_receiver.cancels, QStringList{apiRouteV2Path(ApiRoute::cancel) + "?sessionId=remote-1"});
        await(start.done);
        QTest::qWait(100);
        QCOMPARE(m_receiver.uploads.size(), 1);
        QCOMPARE(c().read(selectedSendingFilesProvider).state().size(), 3);
        QTRY_COMPARE(historyOutcomes(), QList<SendOutcome>{SendOutcome::cancelled});
    }

    // Cancelling the waiting offer aborts it; the receiver is told without a
    // session id, since it has given none yet.
    void cancelWhileWaiting()
    {
        auto pending = std::make_shared<QPromise<HttpServerResponse>>();
        pending->start();
        // Held answer: answerOffer cannot wait, so the route answers late by
        // replacing the server with one whose offer never answers.
        m_receiver.stop();
        HttpRouter router;
        QStringList cancels;
        bool offered = false;
        router.post(apiRouteV2Path(ApiRoute::prepareUpload), [pending, &offered](const HttpServerRequest &) {
            offered = true;
            return pending->future();
        });
        router.post(apiRouteV2Path(ApiRoute::cancel), [&cancels](const HttpServerRequest &r) {
            cancels << r.query.toString();
            return QtFuture::makeReadyFuture(HttpServerResponse::json(200));
        });
        HttpServerConfig config;
        config.host = QStringLiteral("127.0.0.1");
        config.port = quint16(m_receiver.port);
        auto server = await(HttpServer::start(config, std::move(router)));
        const SendStart start = send().startSession(target(), threeFiles());
        QVERIFY(test::waitUntil([&] { return offered; }));
        QCOMPARE(send().session(start.sessionId)->status, SessionStatus::waiting);
        await(send().cancelSession(start.sessionId));
        QCOMPARE(cancels, QStringList{QString()});
        await(start.done);
        QVERIFY(!send().session(start.sessionId));
        pending->addResult(HttpServerResponse::json(200));
        pending->finish();
        await(server->close());
    }

    // Unknown ids do nothing and send nothing.
    void unknownSession()
    {
        QSignalSpy changes(&send(), &NotifierBase::stateChanged);
        await(send().cancelSession(QStringLiteral("nope")));
        send().closeSession(QStringLiteral("nope"));
        send().cancelSessionByReceiver(QStringLiteral("nope"));
        QCOMPARE(changes.size(), 0);
        QVERIFY(m_receiver.cancels.isEmpty());
    }

    // The receiver cancels during the first upload: that file fails, the
    // others stay queued, the status is canceledByReceiver and the session
    // stays until it is closed.
    void cancelledByReceiver()
    {
        m_receiver.holdUploads = true;
        const SendStart start = send().startSession(target(), threeFiles());
        QVERIFY(waitForStatus(start.sessionId, SessionStatus::sending));
        QTRY_COMPARE(m_receiver.uploads.size(), 1);
        send().cancelSessionByReceiver(start.sessionId);
        await(start.done);
        const auto session = send().session(start.sessionId);
        QVERIFY(session);
        QCOMPARE(session->status, SessionStatus::canceledByReceiver);
        QVERIFY(session->endTime);
        QCOMPARE(session->files[0].status, FileStatus::failed);
        QCOMPARE(session->files[1].status, FileStatus::queue);
        QCOMPARE(session->files[2].status, FileStatus::queue);
        QCOMPARE(m_receiver.uploads.size(), 1);
    }

    // A session's duration (its speed, its time left) is read from the
    // monotonic clock: the wall clock set an hour back or ahead while the
    // uploads run changes nothing.
    void wallClockStepKeepsDuration_data()
    {
        QTest::addColumn<qint64>("stepMs");
        QTest::newRow("an hour back") << qint64(-3600000);
        QTest::newRow("an hour ahead") << qint64(3600000);
    }
    void wallClockStepKeepsDuration()
    {
        QFETCH(qint64, stepMs);
        m_receiver.holdUploads = true;
        const SendStart start = send().startSession(target(), threeFiles());
        QVERIFY(waitForStatus(start.sessionId, SessionStatus::sending));
        QTRY_COMPARE(m_receiver.uploads.size(), 1);
        test::setWallClockOffset(stepMs);
        const auto stepBack = qScopeGuard([] { test::setWallClockOffset(0); });
        QTest::qWait(100);
        send().cancelSessionByReceiver(start.sessionId);
        await(start.done);
        const auto session = send().session(start.sessionId);
        QVERIFY(session && session->startTime && session->endTime);
        const qint64 duration = *session->endTime - *session->startTime;
        QVERIFY2(duration >= 100 && duration < 60000, qPrintable(QString::number(duration)));
    }

    // Upload progress reaches the store only when the stopwatch allows it:
    // with the clock standing still, only the final 1.0 is published; with a
    // clock that jumps 100 ms per look, every report is.
    void progressThrottled_data()
    {
        QTest::addColumn<qint64>("step");
        QTest::newRow("clock stands still") << qint64(0);
        QTest::newRow("clock steps 100 ms") << qint64(100);
    }
    void progressThrottled()
    {
        QFETCH(qint64, step);
        m_receiver.sinkDelayMs = 2; // so that the reports come one by one
        const CrossFile big = file("big.bin", QByteArray(16 * 1024 * 1024, 'z'));
        qint64 now = 0;
        send().setProgressClock([&now, step] { return now += step; });
        auto &progress = c().read(progressProvider);
        QList<double> published;
        QString sessionId;
        connect(&progress, &NotifierBase::stateChanged, this, [&] {
            const auto session = send().session(sessionId);
            if (session) // not the removal of the closed session
                published << progress.getProgress(sessionId, session->files[0].file.id);
        });
        const SendStart start = send().startSession(target(), {big}, true);
        sessionId = start.sessionId;
        QTRY_COMPARE_WITH_TIMEOUT(m_receiver.uploads.size(), 1, 60000);
        await(start.done);
        disconnect(&progress, nullptr, this, nullptr);
        QCOMPARE(m_receiver.uploads.first().body.size(), big.size);
        QVERIFY(!published.isEmpty());
        QCOMPARE(published.last(), 1.0);
        if (step == 0)
            QCOMPARE(published.size(), 1);
        else
            QVERIFY2(published.size() > 2, qPrintable(QString::number(published.size())));
    }

    // The stopwatch: a report passes once 100 ms have gone since the last
    // one that passed (or the start).
    void throttleClock()
    {
        qint64 now = 1000;
        ProgressThrottle throttle(100, [&now] { return now; });
        QVERIFY(!throttle.pass());
        now += 99;
        QVERIFY(!throttle.pass());
        now += 1;
        QVERIFY(throttle.pass());
        QVERIFY(!throttle.pass());
        now += 250;
        QVERIFY(throttle.pass());
        now += 50;
        QVERIFY(!throttle.pass());
    }

    // A peer's refusal reads as the sentence of its kind, never the peer's
    // own words, which the log keeps with the status.
    void humanErrors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("logged");
        QTest::newRow("json message") << 403 << message("Invalid token") << QStringLiteral("对方拒绝了请求")
                                      << QStringLiteral("[403] Invalid token");
        QTest::newRow("json without message")
            << 409 << QByteArray("{\"x\":1}") << QStringLiteral("对方正忙，请稍后再试")
            << QStringLiteral("[409] {\"x\":1}");
        QTest::newRow("text") << 500 << QByteArray("Internal Server Error") << QStringLiteral("对方设备处理请求时出错")
                              << QStringLiteral("[500] Internal Server Error");
        QTest::newRow("no reply") << 0 << QByteArray() << QStringLiteral("对方拒绝了连接")
                                  << QStringLiteral("Connection refused");
    }
    void humanErrors()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        QFETCH(QString, logged);
        const HttpError error = status
            ? HttpError(HttpError::Kind::status, detail::peerStatusKind(status), QStringLiteral("Http status error"),
                        status, body)
            : HttpError(HttpError::Kind::connection, ErrorKind::refused, QStringLiteral("Connection refused"));
        QCOMPARE(humanErrorMessage(error), expected);
        QVERIFY2(loggedErrorMessage(error).endsWith(logged), qPrintable(loggedErrorMessage(error)));
    }

    // Neither the log nor the in-app HTTP log holds an upload token or the
    // text of a message, for current and legacy peers alike.
    void logsHoldNoSecrets()
    {
        QStringList lines;
        const int listener = Logger::addListener(
            [&lines](const LogRecord &r) { lines << r.loggerName + ' ' + r.message + ' ' + r.error; });
        await(c().read(selectedSendingFilesProvider).addMessage(QStringLiteral("secret words")));
        const CrossFile text = c().read(selectedSendingFilesProvider).state().first();
        await(send().startSession(target(), {text}).done);
        await(send().startSession(target("1.0"), {text}).done);
        m_receiver.refuseUpload.insert(text.name, HttpServerResponse::refusal(403, "Invalid token"));
        await(send().startSession(target(), {text}).done);
        QCoreApplication::processEvents();
        Logger::removeListener(listener);
        for (const LogEntry &entry : c().read(httpLogsProvider).state())
            lines << entry.log;
        QVERIFY(lines.join('\n').contains(QStringLiteral("Sending ") + text.name));
        QVERIFY(lines.join('\n').contains("send-request")); // the legacy exchange was logged
        for (const QString &line : std::as_const(lines)) {
            QVERIFY2(!line.contains("tok-"), qPrintable(line));
            QVERIFY2(!line.contains("secret words"), qPrintable(line));
        }
    }

    // After a session of many files nothing keeps its files but the history:
    // the session and its progress are gone, no in-app log line holds the
    // offer or its answer (both were one line the size of the whole file
    // list, kept for the life of the application), and the history and the
    // conversation still show the files, the conversation only its newest
    // in memory.
    void aLargeSessionLeavesOnlyItsHistory()
    {
        constexpr int count = 1000;
        QList<CrossFile> files;
        for (int i = 0; i < count; ++i)
            files << file(QStringLiteral("many/f%1.txt").arg(i), QByteArray::number(i));
        const SendStart start = send().startSession(target(), files);
        await(start.done);
        QCOMPARE(m_receiver.uploads.size(), count);

        QVERIFY(send().state().isEmpty());
        QCOMPARE(c().read(progressProvider).getFinishedCount(start.sessionId), 0);
        const QList<LogEntry> &logs = c().read(httpLogsProvider).state();
        QVERIFY(!logs.isEmpty());
        qsizetype logged = 0;
        for (const LogEntry &entry : logs) {
            QVERIFY2(entry.log.size() <= InAppLogNotifier::kMaxEntryLength + 64, qPrintable(entry.log.left(80)));
            logged += entry.log.size();
        }
        QVERIFY2(logged < 64 * 1024, qPrintable(QString::number(logged)));

        QTRY_COMPARE(historyNames().value(SendHistoryNotifier::maxEntries - 1),
                     QStringLiteral("many/f%1.txt").arg(count - 1));
        QCOMPARE(historyNames().size(), SendHistoryNotifier::maxEntries);
        const auto &chats = c().read(unifyMessageProvider);
        const QString peer = UnifyMessageProvider::peerKey(target());
        QTRY_COMPARE(chats.total(peer), qsizetype(count));
        QVERIFY(chats.timeline(peer).size() <= UnifyMessageProvider::kKept);
        QCOMPARE(chats.timeline(peer).first().getFileName(), QStringLiteral("many/f%1.txt").arg(count - 1));
    }

    // Against this system's own receiver on loopback, answered through the
    // QML form of acceptFileRequest: a selection with a value that is no
    // text changes nothing; a valid one lets the chosen file through.
    void ownReceiverAnsweredFromQml()
    {
        QTemporaryDir inbox;
        c().read(settingsProvider).setDestination(inbox.path());
        auto &server = c().read(serverProvider);
        const auto running = await(server.startServer(QStringLiteral("Self"), false, 0));
        QVERIFY(running);
        Device self = target();
        self.port = running->port;
        QSignalSpy asked(&server, &ServerNotifier::receivePageRequested);
        const SendStart start = send().startSession(self, {file("keep.txt", "keep"), file("skip.bin", "skip")});
        QTRY_COMPARE(asked.size(), 1);
        QString keepId;
        for (const ReceivingFile &f : server.state()->session->files)
            if (f.file.fileName == QLatin1String("keep.txt"))
                keepId = f.file.id;
        server.acceptFileRequest(QVariantMap{{keepId, 42}});
        QCOMPARE(server.state()->session->status, SessionStatus::waiting); // refused at once: nothing answered
        QCOMPARE(send().session(start.sessionId)->status, SessionStatus::waiting);
        server.acceptFileRequest(QVariantMap{{keepId, QStringLiteral("kept.txt")}});
        await(start.done);
        QVERIFY(!send().session(start.sessionId));
        QCOMPARE(QDir(inbox.path()).entryList(QDir::Files), QStringList{"kept.txt"});
        QTRY_COMPARE(historyNames(), QStringList{"keep.txt"});
        await(server.stopServer());
    }

    // QML calls never throw: bad maps give an empty id.
    void qmlStart()
    {
        QCOMPARE(send().startSessionTo(QVariantMap{{"alias", 3}}, {}), QString());
        QVariantMap device = toJson(target()).toVariantMap();
        QVariantList files;
        files << toJson(file("q.txt", "q")).toVariantMap();
        const QString id = send().startSessionTo(device, files);
        QVERIFY(!id.isEmpty());
        QVERIFY(waitForStatus(id, std::nullopt));
        QCOMPARE(m_receiver.uploads.size(), 1);
        QCOMPARE(m_receiver.uploads.first().body, QByteArray("q"));
    }
};

QTEST_GUILESS_MAIN(TestSendSession)
#include "tst_send_session.moc"
