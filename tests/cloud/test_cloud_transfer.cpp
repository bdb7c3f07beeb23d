/*
 * Runs file transfers of the chat from end to end against a simulated cloud and an object store
 * that can be told to fail. A test records a file row through the file message provider, lets a
 * worker move the bytes, then polls the row's state and text, the stored bytes and the usage
 * report the cloud received. All tests share one signed-in account, one store and one database, so
 * requests, reports and messages pile up, and later tests may build on rows that earlier ones
 * left. Two tests build a second container on the same database to play the next start of the
 * program.
 */
#include "support/cloud_fixture.h"
#include "support/fake_object_store.h"

#include "cloud/account/user_config_provider.h"
#include "cloud/im/im_msg_provider.h"
#include "cloud/im/im_provider_notifier.h"
#include "cloud/im/im_utils.h"
#include "cloud/transfer/im_file_handler.h"
#include "cloud/transfer/im_file_msg_provider.h"
#include "cloud/transfer/im_transfer_worker.h"
#include "cloud/transfer/received_file_name.h"
#include "core/files/destination.h"
#include "core/i18n/error_text.h"
#include "core/identity/own_device.h"
#include "core/identity/security_notifier.h"
#include "database/daos/local_file_msg_dao.h"
#include "database/database_holder.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryFile>

using namespace kvr;
using kvr::test::await;
using kvr::test::CloudFixture;
using kvr::test::FakeObjectStore;

namespace {

const QString kPeer = QStringLiteral("sp_peer00000000000000000000000000000");
// The storage configuration the signed-in user selects. Its host lies under .invalid, a domain
// reserved never to resolve; the transfers go to the addresses that FakeObjectStore signs. The
// region is an explicit null, not a missing key.
const QJsonObject kStorage{{"type", "minio"},
                           {"accessKey", "AK"},
                           {"secretKey", "SK"},
                           {"bucketName", "b"},
                           {"serverUrl", "https://s3.test.invalid"},
                           {"region", QJsonValue()},
                           {"pathStyle", true}};

QByteArray randomBytes(qsizetype size)
{
    // The buffer starts with undefined contents, so the loop has to write every byte. The
    // conversion to char keeps the low eight bits of each 32-bit random number.
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(QRandomGenerator::global()->generate());
    return data;
}

// Replaces whatever the path held, which incompleteBodiesFail uses to cut a file to half its
// length. It returns the path so that calls can be nested, and aborts on failure, because the
// QVERIFY macros cannot be used in a function that returns a value.
QString writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        qFatal("cannot write a test file");
    return path;
}

// A file that cannot be opened gives a marker text and not an empty array; otherwise a missing
// file would compare equal to an empty one, such as empty.txt in sendFilesUploads.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

// Fixture, directory and store live from initTestCase to cleanupTestCase. Since nothing is reset
// between tests, each test takes file ids of its own, and counts of store requests are compared
// with a count taken earlier in the same test.
class TestCloudTransfer : public QObject {
    Q_OBJECT

    std::unique_ptr<CloudFixture> m_f;
    // Holds the store's folder and the local files of the uploads. It must outlast the store,
    // which works inside it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeObjectStore> m_store;
    qint64 m_clock = 1700000000000;

    ImFileMsgProvider &files() { return m_f->c().read(imFileMsgProvider); }
    QString own() { return m_f->c().read(ownDeviceProvider).state().did.value_or(QString()); }
    // Builds the store's key for a file as user id, slash, file id: user 7 and file "w-1" would
    // give "7/w-1". Addresses and stored objects have to be named through this one function to
    // meet.
    QString object(const QString &fileId) const { return QString::number(m_f->userId) + '/' + fileId; }
    QString receiveDir() { return getUserFileSaveDir(m_f->c()); }
    // Flattens three cases into an empty result: no row, a row whose state was not set, and a
    // state that is null. In the tests 1 is a running download, 2 done, 3 failed and 4 waiting for
    // a manual start.
    std::optional<int> stateOf(const QString &fileId)
    {
        const auto row = files().getFileMsg(fileId);
        return row ? row->fileHandleState.value_or(std::nullopt) : std::nullopt;
    }
    // Dereferences the row without a check, so call it only once the row is known to exist, for
    // example after stateOf has returned a value.
    QString textOf(const QString &fileId) { return files().getFileMsg(fileId)->fileHandleMsg.value_or(QString()); }
    // Picks one file's reports out of those the cloud has gathered over the whole run. A size of 1
    // therefore means that this transfer reported once, whatever other tests did.
    QList<QJsonObject> usage(const QString &fileId)
    {
        QList<QJsonObject> list;
        for (const auto &u : m_f->cloud->content().usageReports())
            if (u.report.value("fileId").toString() == fileId)
                list << u.report;
        return list;
    }
    // Describes a file as the receiving side gets it: isUpload is false, only the GET address is
    // filled, and the wanted path lies in the receive folder. The address is signed during this
    // call, which matters to the test that expires addresses afterwards.
    MsgFileData received(const QString &fileId, qint64 size, const QString &name)
    {
        MsgFileData f{fileId,
                      "m-" + fileId,
                      name,
                      400,
                      size,
                      true,
                      10,
                      false,
                      m_store->presign("GET", object(fileId)),
                      {},
                      QDir(receiveDir()).filePath(name)};
        return f;
    }
    // Describes a file about to be sent. Both addresses stay empty, because the PUT address is
    // handed over later with addUploadFileMsgTask. The size is measured now, so a file changed
    // after this call no longer matches its row.
    MsgFileData upload(const QString &fileId, const QString &path)
    {
        return MsgFileData{
            fileId, "m-" + fileId, QFileInfo(path).fileName(), 400, QFileInfo(path).size(), true, 10, true, {},
            {},     path};
    }
    // Partial downloads have names that begin with a dot, so without QDir::Hidden this list would
    // be empty on Unix even when some were left behind.
    QStringList leftovers() { return QDir(receiveDir()).entryList(QStringList{"*.part"}, QDir::Files | QDir::Hidden); }

private slots:
    // If a check fails in here, Qt Test runs none of the test functions, so they may rely on the
    // sign-in and the selected storage.
    void initTestCase()
    {
        m_f = std::make_unique<CloudFixture>();
        m_dir = std::make_unique<QTemporaryDir>();
        m_store = std::make_unique<FakeObjectStore>(m_dir->filePath("store"));
        // The cloud answers requests for an address with one signed by the store, so what the
        // program is told to use leads to the local store. The lambda reads m_store at each call,
        // hence the order in cleanupTestCase.
        m_f->cloud->content().presign = [this](const QByteArray &method, const QString &path) {
            return m_store->presign(method, path);
        };
        // The sign-in comes before the lines below because the storage configuration is filed
        // under the user's id and the receive folder is the user's own.
        QVERIFY(m_f->signIn());
        m_f->cloud->content().selectStorageConfig(m_f->userId,
                                                  m_f->cloud->content().addStorageConfig(m_f->userId, kStorage));
        QDir().mkpath(receiveDir());
        // The limit is 200 MiB (200 * 1024 * 1024 = 209715200), far above every file here, so
        // received files start by themselves unless a test lowers it.
        files().setAutoDownloadLimit([] { return qint64(209715200); });
    }
    void cleanupTestCase()
    {
        // The fixture goes first: its cloud holds the signing callback, which dereferences
        // m_store.
        m_f.reset();
        m_store.reset();
    }

    // The rows pin the edges of the rule. The limit is inclusive, so 209715200 bytes pass and
    // 209715201 do not; a limit of 0 still lets an empty file through; force overrides the size,
    // but nothing overrides autoDownload being false.
    void automaticDownloadDecision_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("autoDownload");
        QTest::addColumn<bool>("atOnce");
        QTest::newRow("wifi, exactly the limit") << qint64(209715200) << qint64(209715200) << false << true << true;
        QTest::newRow("wifi, one byte more") << qint64(209715201) << qint64(209715200) << false << true << false;
        QTest::newRow("other network, 1 MiB") << qint64(1048576) << qint64(1048576) << false << true << true;
        QTest::newRow("switch off, empty file") << qint64(0) << qint64(0) << false << true << true;
        QTest::newRow("switch off, one byte") << qint64(1) << qint64(0) << false << true << false;
        QTest::newRow("forced over the limit") << qint64(5000) << qint64(0) << true << true << true;
        QTest::newRow("pushed: never by itself") << qint64(0) << qint64(209715200) << false << false << false;
        QTest::newRow("pushed wins over force") << qint64(1) << qint64(209715200) << true << false << false;
    }
    void automaticDownloadDecision()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, limit);
        QFETCH(bool, force);
        QFETCH(bool, autoDownload);
        QFETCH(bool, atOnce);
        // The rows amount to autoDownload && (force || size <= limit). For 5000 bytes with limit
        // 0, the size test fails and force decides; for 1 byte with force but autoDownload false,
        // the answer is still no.
        QCOMPARE(downloadsAtOnce(size, limit, force, autoDownload), atOnce);
    }

    // A received name comes from another device and is joined to the receive folder, so it has to
    // be a single path component. A backslash is refused even where the system allows it in names,
    // while a leading dot is accepted.
    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("safe");
        QTest::newRow("plain") << "报告 1.pdf" << true;
        QTest::newRow("dot file") << ".bashrc" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("backslash") << "..\\b" << false;
        QTest::newRow("control") << "a\nb" << false;
    }
    void names()
    {
        QFETCH(QString, name);
        QFETCH(bool, safe);
        QCOMPARE(safeReceivedName(name).has_value(), safe);
        // The number goes before the extension, or at the end when there is none. These checks do
        // not depend on the row and simply repeat with each one.
        QCOMPARE(numberedReceivedName("report.pdf", 2), QStringLiteral("report-2.pdf"));
        QCOMPARE(numberedReceivedName("README", 3), QStringLiteral("README-3"));
        QCOMPARE(fractionText(0.5), QStringLiteral("0.5"));
        QCOMPARE(fractionText(1.0), QStringLiteral("1.0"));
        QCOMPARE(fractionText(0.25), QStringLiteral("0.25"));
        // Everything from the question mark on is dropped, since the signature sits in the query;
        // scheme, host, port and path stay.
        QCOMPARE(loggableUrl("http://h:1/store/a/b?X-Signature=s&X-Expires=1"), QStringLiteral("http://h:1/store/a/b"));
    }

    // Three files sent through the cloud: recorded, addressed by the
    // cloud's answer, streamed to the store, reported; no log line carries
    // an address's query.
    void sendFilesUploads()
    {
        // The length, 3145745 bytes, is odd, so a copy in blocks of any power of two above one
        // ends with a partly filled block. The empty file beside it covers a body of no bytes.
        const QByteArray big = randomBytes(3 * 1024 * 1024 + 17);
        const QStringList paths{writeFile(m_dir->filePath("big.bin"), big), writeFile(m_dir->filePath("empty.txt"), {}),
                                writeFile(m_dir->filePath("note.txt"), "a note")};
        // The await gives back the message id and does not wait for the uploads, which is why each
        // file is polled below.
        const QString msgId = await(m_f->c().read(imProvider).sendFileMessage(kPeer, own(), paths));
        // The stored message holds its file list as plain JSON text, whereas the wire carries it
        // in base64. The file ids are made during sending, so this is where the test learns them.
        const auto body =
            fromJsonText<FileMsgReqBody>(m_f->c()
                                             .read(imMsgProvider)
                                             .getMsg(ImUtils::generateConversationKey(own(), kPeer), msgId)
                                             ->msgData->toUtf8());
        QCOMPARE(body.files.size(), 3);
        for (const MsgFileData &f : body.files) {
            QTRY_COMPARE_WITH_TIMEOUT(stateOf(f.fileId), std::optional<int>(2), 10000);
            QCOMPARE(textOf(f.fileId), QStringLiteral("上传完成"));
            QCOMPARE(m_store->object(object(f.fileId)), readFile(*f.fileLocalPath));
            // The report is waited for separately, as it may reach the cloud after the row already
            // shows the upload as done.
            QTRY_COMPARE(usage(f.fileId).size(), 1);
            QCOMPARE(usage(f.fileId).first().value("byteSize").toInteger(), f.fileSize);
            QVERIFY(usage(f.fileId).first().value("success").toBool());
        }
        QCOMPARE(m_f->c().read(imMsgProvider).getFirstMsgInfo(ImUtils::generateConversationKey(own(), kPeer)),
                 QStringLiteral("上传3个文件"));
        QVERIFY2(m_store->problems().isEmpty(), qPrintable(m_store->problems().join("; ")));
        // Proves that the log did record the upload; without it, the next check would also pass on
        // an empty log.
        QVERIFY(m_f->logged("收到IM上传任务"));
        QVERIFY(!m_f->logged("X-Signature"));
    }

    // What the flows of the session, the conversations and the transfers put
    // on the wire, byte for byte: each body's keys in the cloud's order,
    // nulls included. What a flow makes anew (a message id, a file id, the
    // time) is read from what was sent and put in its place.
    void flowBodiesOnTheWire()
    {
        const QString note = writeFile(m_dir->filePath("wire-note.txt"), "a note");
        const QString key = ImUtils::generateConversationKey(own(), kPeer);
        // Differences are collected and shown together at the end, so one run reveals every body
        // that changed and not just the first.
        QByteArrayList wrong; // every body that differs, each with what was expected
        QString msgId;
        QString fileId;
        QByteArray time;
        QByteArray sentFiles;
        auto &im = m_f->c().read(imProvider);
        struct Row {
            const char *name;
            std::function<void()> step; // none: the body of the step before
            QString path;
            std::function<QByteArray()> expected;
        };
        // The order of the rows matters. A row without a step examines another request caused by
        // the step before it, and the expected bodies use ids captured from earlier rows. The
        // lambdas capture by reference and so see the values current when they are called, not
        // those at the time the table is built.
        const QList<Row> rows{
            {"sign-in", [&] { QCOMPARE(await(KvrApi::login(CloudFixture::mobile, CloudFixture::password)).code, 0); },
             "/app-api/member/auth/login",
             [] { return QByteArray("{\"mobile\":\"13800000001\",\"password\":\"pw-1\"}"); }},
            {"this device's registration", nullptr, "/app-api/kvr/device/register",
             [&] {
                 // Under this device's certificate.
                 return QByteArray("{\"did\":\"sp_0123456789abcdef0123456789abcdef\",\"ip\":\"-\",\"version\":\"2.0\","
                                   "\"port\":0,\"https\":false,\"fingerprint\":\"") +
                     m_f->c().read(securityProvider).state().certificateHash.toLatin1() +
                     QByteArray("\",\"alias\":\"my-pc\",\"deviceModel\":\"Linux\","
                                "\"deviceType\":\"desktop\",\"download\":false,\"connectType\":null,"
                                "\"state\":null,\"allIps\":\"-\",\"uuid\":null}");
             }},
            {"a text to all devices", [&] { await(im.sendTxtMessage("all", own(), QStringLiteral("你好"))); },
             "/app-api/kvr/msg/send-msg-to-file-helper",
             [&] {
                 // The text travels as base64 of its UTF-8 bytes: two characters of three bytes
                 // each make six bytes, hence eight base64 characters without padding.
                 return "{\"msgId\":\"" + msgId.toUtf8() +
                     "\",\"msgType\":0,\"sourceType\":0,\"msgData\":\"5L2g5aW9\"," + "\"timestamp\":" + time +
                     ",\"senderDeviceId\":\"" + own().toUtf8() +
                     "\",\"receiverDeviceId\":\"all\",\"chatSearchKey\":\"all\"}";
             }},
            // The upload's usage report follows the message on its own time:
            // the step waits for it, so that no later step clears it unseen.
            {"a file message",
             [&] {
                 await(im.sendFileMessage(kPeer, own(), {note}));
                 const auto reported = [&] {
                     const auto &requests = m_f->cloud->requests();
                     return std::any_of(requests.cbegin(), requests.cend(),
                                        [](const auto &r) { return r.path == "/app-api/kvr/storage-usage/create"; });
                 };
                 QTRY_VERIFY_WITH_TIMEOUT(reported(), 10000);
             },
             "/app-api/kvr/msg/send-msg-to-file-helper",
             [&] {
                 // The inner list is compared by itself as well, because in the outer body it is
                 // base64, where a difference could not be read. The size 6 is the length of "a
                 // note", and the addresses are still null since the message is sent without them.
                 const QByteArray files = "{\"files\":[{\"fileId\":\"" + fileId.toUtf8() + "\",\"msgId\":\"" +
                     msgId.toUtf8() +
                     "\",\"fileName\":\"wire-note.txt\",\"fileType\":13,\"fileSize\":6,\"noWait\":true,"
                     "\"maxDownloadTimes\":10,\"isUpload\":true,\"getUrl\":null,\"putUrl\":null,\"fileLocalPath\":\"" +
                     note.toUtf8() + "\"}]}";
                 if (sentFiles != files)
                     wrong << "the files of the message: " + sentFiles + "\n   expected: " + files;
                 return "{\"msgId\":\"" + msgId.toUtf8() + "\",\"msgType\":1,\"sourceType\":0,\"msgData\":\"" +
                     files.toBase64() + "\",\"timestamp\":" + time + ",\"senderDeviceId\":\"" + own().toUtf8() +
                     "\",\"receiverDeviceId\":\"" + kPeer.toUtf8() + "\",\"chatSearchKey\":\"" + key.toUtf8() + "\"}";
             }},
            {"its upload's usage report", nullptr, "/app-api/kvr/storage-usage/create",
             [&] {
                 // Both ids were captured from the file message one row earlier, so this also
                 // shows that the report names the same message and file.
                 return "{\"msgId\":\"" + msgId.toUtf8() + "\",\"fileId\":\"" + fileId.toUtf8() +
                     "\",\"byteSize\":6,\"success\":true,\"message\":\"上传完成\"}";
             }},
            {"the automatic download switch",
             [&] { QVERIFY(await(m_f->c().read(userConfigProvider).setAutoDownload(true))); },
             "/app-api/kvr/user-config/update",
             [] {
                 // Only the setting that changed carries a value; the others are sent as null and
                 // not left out.
                 return QByteArray("{\"accessConfigId\":null,\"enableAutoDownload\":true,"
                                   "\"maxWifiAutoDownloadSize\":null,\"maxOtherNetAutoDownloadSize\":null}");
             }},
        };
        for (const Row &row : rows) {
            if (row.step) {
                // Forgets earlier requests, so that last() cannot return an old one for the same
                // path: the text and the file message both go to the same address.
                m_f->cloud->clearRequests();
                row.step();
                test::drainCloudRequests(m_f->c());
            }
            const auto r = m_f->cloud->last(row.path);
            const QByteArray what = QByteArray(row.name) + ": ";
            QVERIFY2(r.problems.isEmpty(), what + r.problems.join(", ").toUtf8());
            // What the flow made anew.
            const QJsonObject sent = QJsonDocument::fromJson(r.body).object();
            // Of the bodies in the table only the messages have a timestamp. The usage report also
            // has a msgId but must not overwrite the captured one, or it would be compared with
            // itself.
            if (sent.contains("timestamp")) {
                msgId = sent.value("msgId").toString();
                time = QByteArray::number(sent.value("timestamp").toInteger());
            }
            // A missing msgType reads as 0, so only the file message passes, and the file id stays
            // available for the report that follows.
            if (sent.value("msgType").toInt() == 1) {
                sentFiles = QByteArray::fromBase64(sent.value("msgData").toString().toLatin1());
                fileId = QJsonDocument::fromJson(sentFiles)["files"][0]["fileId"].toString();
            }
            // Must come after the captures above, since the expected text is put together from
            // them.
            const QByteArray expected = row.expected();
            if (r.body != expected)
                wrong << what + r.body + "\n   expected: " + expected;
        }
        QVERIFY2(wrong.isEmpty(), wrong.join("\n").constData());
        // The switch was turned on only to see its request, and the account is shared with the
        // tests that follow.
        await(m_f->c().read(userConfigProvider).setAutoDownload(false));
    }

    // A received file never replaces a file of the same name; an absent
    // length still ends done; the second message naming the file finds it.
    void downloads()
    {
        const QByteArray data = randomBytes(700000);
        m_store->putObject(object("dl-file-1"), data);
        // Occupies the wanted name in advance, so the download has to move to "same-2.bin" and
        // leave these bytes alone.
        writeFile(QDir(receiveDir()).filePath("same.bin"), "mine");

        m_store->failNext(FakeObjectStore::Fault::noContentLength, "GET");
        // With false as the second argument the size limit decides about the start: 700000 is
        // below 209715200, so the download begins without a further call.
        await(files().addDownloadFileMsg(received("dl-file-1", data.size(), "same.bin"), false));
        QTRY_COMPARE(stateOf("dl-file-1"), std::optional<int>(2));
        QCOMPARE(textOf("dl-file-1"), QStringLiteral("下载完成"));
        // The path is read back from the row, because the one passed in named same.bin and the
        // provider records where the file really ended up.
        const QString path = *files().getFileMsg("dl-file-1")->fileLocalPath;
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("same-2.bin"));
        QCOMPARE(readFile(path), data);
        QCOMPARE(readFile(QDir(receiveDir()).filePath("same.bin")), QByteArray("mine"));
        QVERIFY(leftovers().isEmpty());

        // The count is taken after the first download ended; an unchanged count after the second
        // message shows that nothing was fetched again, not even a refused request.
        const int gets = int(m_store->hits().size());
        await(files().addDownloadFileMsg(received("dl-file-1", data.size(), "same.bin"), false));
        QCOMPARE(stateOf("dl-file-1"), std::optional<int>(2));
        QCOMPARE(textOf("dl-file-1"), QStringLiteral("本地已存在"));
        QCOMPARE(m_store->hits().size(), gets);
    }

    // Refusals end failed with their text and leave no file behind; a
    // forbidden address shows the permission text; the report carries the
    // same text and the bytes reached (none).
    void failures_data()
    {
        // A fault of -1 means that none is injected: the download fails because its address has
        // expired. It shares the text of a 403, while a 500 gets the text made from its status.
        QTest::addColumn<bool>("isUpload");
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("text");
        QTest::newRow("upload 403") << true << int(FakeObjectStore::Fault::http403) << ImFileHandler::forbiddenText();
        QTest::newRow("upload 500") << true << int(FakeObjectStore::Fault::http500)
                                    << errorText(ImTransferWorker::statusError(500));
        QTest::newRow("download 403") << false << int(FakeObjectStore::Fault::http403)
                                      << ImFileHandler::forbiddenText();
        QTest::newRow("download 500") << false << int(FakeObjectStore::Fault::http500)
                                      << errorText(ImTransferWorker::statusError(500));
        QTest::newRow("expired download") << false << -1 << ImFileHandler::forbiddenText();
    }
    void failures()
    {
        QFETCH(bool, isUpload);
        QFETCH(int, fault);
        QFETCH(QString, text);
        // A new id for each data row, in 32 hexadecimal digits without braces or dashes, so it
        // also serves as a file name and no earlier row or report can match it.
        const QString fileId = QUuid::createUuid().toString(QUuid::Id128);
        const QByteArray data = randomBytes(1000);
        if (fault >= 0)
            m_store->failNext(FakeObjectStore::Fault(fault));
        if (isUpload) {
            // An upload takes two steps: the first call records the row, the second hands over the
            // address and queues the transfer. The fault is armed before either, so the PUT cannot
            // slip past it.
            await(files().addPreUploadFileMsg(upload(fileId, writeFile(m_dir->filePath(fileId), data))));
            await(files().addUploadFileMsgTask(fileId, m_store->presign("PUT", object(fileId))));
        } else {
            m_store->putObject(object(fileId), data);
            MsgFileData file = received(fileId, data.size(), fileId + ".bin");
            // The address was signed in received() just above. Expiring before that line would
            // leave the test with a fresh, working address.
            if (fault < 0)
                m_store->expireAll();
            await(files().addDownloadFileMsg(file, true));
        }
        QTRY_COMPARE(stateOf(fileId), std::optional<int>(3));
        QCOMPARE(textOf(fileId), text);
        QTRY_COMPARE(usage(fileId).size(), 1);
        const QJsonObject report = usage(fileId).first();
        QVERIFY(!report.value("success").toBool());
        if (!isUpload) // an upload's body may have gone out whole before the refusal
            QCOMPARE(report.value("byteSize").toInteger(), 0);
        QCOMPARE(report.value("message").toString(), text);
        QVERIFY(!QFileInfo::exists(QDir(receiveDir()).filePath(fileId + ".bin")));
        QVERIFY(leftovers().isEmpty());
        if (isUpload)
            QVERIFY(!m_store->hasObject(object(fileId)));
    }

    // A body that ends short is a failure with its text, never "完成", and
    // leaves nothing under the final name: a download shorter than the file
    // (with a length that says so, or ended by the connection), and the
    // upload of a file cut since its message was made.
    void incompleteBodiesFail_data()
    {
        // Here -1 again means no injected fault: the upload fails because its file is cut on disk.
        // Both kinds of short download are expected to end with the same text.
        QTest::addColumn<bool>("isUpload");
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("text");
        QTest::newRow("download shorter than the file")
            << false << int(FakeObjectStore::Fault::shortBody) << errorText(ErrorKind::closedEarly);
        QTest::newRow("download cut by the connection")
            << false << int(FakeObjectStore::Fault::cutShort) << errorText(ErrorKind::closedEarly);
        QTest::newRow("upload of a file cut since") << true << -1 << errorText(ErrorKind::fileChanged);
    }
    void incompleteBodiesFail()
    {
        QFETCH(bool, isUpload);
        QFETCH(int, fault);
        QFETCH(QString, text);
        const QString fileId = QUuid::createUuid().toString(QUuid::Id128);
        const QByteArray data = randomBytes(3 * 1024 * 1024 + 5);
        if (fault >= 0)
            m_store->failNext(FakeObjectStore::Fault(fault), "GET");
        if (isUpload) {
            const QString path = writeFile(m_dir->filePath(fileId), data);
            await(files().addPreUploadFileMsg(upload(fileId, path)));
            // The cut has to fall between the two calls. The row has recorded 3145733 bytes, and
            // the file then holds 1572866, so the upload finds less than it announced.
            writeFile(path, data.left(data.size() / 2));
            await(files().addUploadFileMsgTask(fileId, m_store->presign("PUT", object(fileId))));
        } else {
            m_store->putObject(object(fileId), data);
            await(files().addDownloadFileMsg(received(fileId, data.size(), fileId + ".bin"), true));
        }
        // Allows ten seconds rather than the macro's default of five, as megabytes may move before
        // the failure shows.
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(fileId), std::optional<int>(3), 10000);
        QCOMPARE(textOf(fileId), text);
        QTRY_COMPARE(usage(fileId).size(), 1);
        QVERIFY(!usage(fileId).first().value("success").toBool());
        QVERIFY(!QFileInfo::exists(QDir(receiveDir()).filePath(fileId + ".bin")));
        QVERIFY(leftovers().isEmpty());
        // The half that was still on disk must not appear in the store as if it were the whole
        // file.
        if (isUpload)
            QVERIFY(!m_store->hasObject(object(fileId)));
    }

    // The storage closes the connection in the middle of an upload's body:
    // the upload fails, and it was not sent a second time behind its back.
    void anUploadCutByTheConnectionIsNotSentAgain()
    {
        const QString fileId = QUuid::createUuid().toString(QUuid::Id128);
        const QByteArray data = randomBytes(3 * 1024 * 1024 + 5);
        await(files().addPreUploadFileMsg(upload(fileId, writeFile(m_dir->filePath(fileId), data))));
        // The store counts requests over the whole run, so only the difference is meaningful. It
        // must be exactly 1: the PUT that was cut, with no silent repeat by the network layer.
        const qsizetype before = m_store->hits().size();
        m_store->failNext(FakeObjectStore::Fault::cutShort, "PUT");
        await(files().addUploadFileMsgTask(fileId, m_store->presign("PUT", object(fileId))));
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(fileId), std::optional<int>(3), 10000);
        QCOMPARE(m_store->hits().size() - before, 1);
        QVERIFY(!m_store->hasObject(object(fileId)));
    }

    // Over the limit the file waits for the user; a manual start fetches it.
    void manualDownload()
    {
        // Lowered to 10 bytes so that the file of 100 waits. The limit stays this low during
        // downloadFile, which shows that a manual start does not ask it.
        files().setAutoDownloadLimit([] { return qint64(10); });
        const QByteArray data = randomBytes(100);
        m_store->putObject(object("manual-1"), data);
        await(files().addDownloadFileMsg(received("manual-1", data.size(), "manual.bin"), false));
        // Compared without polling: the waiting state is already in the row when the awaited call
        // returns.
        QCOMPARE(stateOf("manual-1"), std::optional<int>(4));
        QCOMPARE(textOf("manual-1"), QStringLiteral("请手动点击下载"));
        QVERIFY(!files().downloadFile("unknown"));
        QVERIFY(files().downloadFile("manual-1"));
        QTRY_COMPARE(stateOf("manual-1"), std::optional<int>(2));
        QCOMPARE(readFile(QDir(receiveDir()).filePath("manual.bin")), data);
        // Puts the usual 200 MiB back, because the provider is shared with the tests that follow.
        files().setAutoDownloadLimit([] { return qint64(209715200); });
    }

    // Ten uploads run at once; the eleventh waits in its queue and is taken
    // at the next pump after a worker became free.
    void eleventhUploadWaitsForThePump()
    {
        QStringList ids;
        for (int i = 0; i < 11; ++i) {
            const QString id = QStringLiteral("queued-%1").arg(i);
            ids << id;
            // Only the first ten are made to hang. The eleventh gets no fault, so once a worker
            // takes it, it can finish normally.
            if (i < 10)
                m_store->failNext(FakeObjectStore::Fault::stall, "PUT");
            await(files().addPreUploadFileMsg(upload(id, writeFile(m_dir->filePath(id), randomBytes(2000)))));
            await(files().addUploadFileMsgTask(id, m_store->presign("PUT", object(id))));
        }
        // Waits until the store really holds ten open uploads; only then do the checks on the
        // queue and the free workers describe a full pool.
        QTRY_COMPARE(m_store->stalled(), 10);
        QCOMPARE(files().queued(ImFileMsgProvider::Pool::upload), 1);
        QVERIFY(files().getFreeFileHandlers(ImFileMsgProvider::Pool::upload).isEmpty());
        // A queued upload has a row but no state yet, which sets it apart from a running, finished
        // or failed one.
        QCOMPARE(stateOf("queued-10"), std::optional<int>());

        // Cut, the uploads end (the client may send a cut PUT once more).
        m_store->releaseStalled();
        // Either end state is accepted, since what matters here is that each worker becomes free
        // again, not how its upload ended.
        for (int i = 0; i < 10; ++i)
            QTRY_VERIFY(stateOf(ids.at(i)) == 2 || stateOf(ids.at(i)) == 3);
        QCOMPARE(files().getFreeFileHandlers(ImFileMsgProvider::Pool::upload).size(), 10);
        // A worker may become free just after a pump, so the wait covers one full interval plus
        // three seconds for the transfer itself.
        QTRY_COMPARE_WITH_TIMEOUT(stateOf("queued-10"), std::optional<int>(2),
                                  ImFileMsgProvider::pumpIntervalMs + 3000);
        QCOMPARE(files().queued(ImFileMsgProvider::Pool::upload), 0);
    }

    // A fast transfer sends only the fraction 1.0, then its one answer.
    void workerReportsOnceWhenFast()
    {
        m_store->putObject(object("w-1"), randomBytes(5000));
        ImTransferWorker worker;
        // The spies are attached before handleFile, as a signal sent earlier would not be counted.
        // The worker is driven directly, without provider, row or queue.
        QSignalSpy progress(&worker, &ImTransferWorker::progress);
        QSignalSpy finished(&worker, &ImTransferWorker::finished);
        worker.handleFile({"w-1", false, m_store->presign("GET", object("w-1")), m_dir->filePath("w/w-1.bin")});
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(0).toInt(), 0);
        QCOMPARE(progress.size(), 1);
        // With exactly one progress signal, its value has to be the final 1.0; a short transfer
        // shows no fractions in between.
        QCOMPARE(progress.first().at(0).toDouble(), 1.0);
    }

    // A run that ended during a download left its partial file behind. The
    // next start removes it, and nothing else of the folder; the row shows
    // as failed.
    void partialFileOfAnEndedRunIsRemovedAtStart()
    {
        // A folder apart from the receive folder. The new container can learn of it only from the
        // path stored in the row, so the row is what leads the cleanup here.
        const QDir folder(m_dir->filePath("crashed"));
        QVERIFY(QDir().mkpath(folder.path()));
        MsgFileData file = received("crash-1", 300, "crash.bin");
        file.fileLocalPath = folder.filePath("crash.bin");
        auto row = LocalFileMsgTbCompanion::insert(file.fileId, file.msgId, file.fileName, file.fileType, file.fileSize,
                                                   file.noWait, *file.getUrl, *file.fileLocalPath, false, 0.4,
                                                   QStringLiteral("下载中"));
        // Together with the fraction 0.4 and its text, state 1 makes the row look like a download
        // that was under way when the program ended.
        row.fileHandleState = std::optional<int>(1);
        LocalFileMsgDao dao(DatabaseHolder::get());
        // Written through the DAO straight to the database, past the running provider, just as a
        // previous run would have left it.
        await(dao.saveLocalFileMsg(row));

        const QDateTime earlier = QDateTime::currentDateTime().addSecs(-3600);
        // The flush must come before the time is set: data still buffered would be written on
        // closing and give the file a new modification time.
        auto write = [](const QString &path, const QDateTime &modified) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("partial");
            QVERIFY(f.flush());
            QVERIFY(f.setFileTime(modified, QFileDevice::FileModificationTime));
        };
        // QTemporaryFile replaces the six X with random characters, giving the shape of name a
        // real partial file has. Automatic removal is off, since otherwise the file would vanish
        // with this object and not through the cleanup under test.
        QTemporaryFile temp(folder.filePath(".qinghedu-cloud-XXXXXX.part"));
        temp.setAutoRemove(false);
        QVERIFY(temp.open());
        const QString partial = temp.fileName();
        temp.close();
        write(partial, earlier);
        // A download of the new run, and the user's own files.
        const QString running = folder.filePath(".qinghedu-cloud-Ab3dE9.part");
        // The name fits the pattern, but the time lies an hour ahead and so after the new start,
        // as with a download of the new run. Only its age can spare this file.
        write(running, QDateTime::currentDateTime().addSecs(3600));
        // All three are as old as the leftover, so only their names protect them: one lacks the
        // prefix, one has seven characters where six belong, and one has another ending.
        const QStringList kept{folder.filePath("notes.part"), folder.filePath(".qinghedu-cloud-longer7.part"),
                               folder.filePath("plan.txt")};
        for (const QString &path : kept)
            write(path, earlier);
        // Name and age of the target both fit, but this is a link and not a partial file. It has
        // to stay, and so does plan.txt, to which it points.
        const QString link = folder.filePath(".qinghedu-cloud-Lnk001.part");
        QVERIFY(QFile::link(folder.filePath("plan.txt"), link));

        // The next start, on the same database. Last of the tests: the new
        // container takes over as the process's global one.
        Container restarted;
        // Reading the provider sets the new run's start in motion. The removal is polled for, as
        // it need not be finished when this call returns.
        auto &again = restarted.read(imFileMsgProvider);
        QTRY_VERIFY(!QFileInfo::exists(partial));
        for (const QString &path : kept + QStringList{running})
            QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        // QFileInfo::exists follows links and would only speak for the target, so the link itself
        // is checked.
        QVERIFY(QFileInfo(link).isSymLink());

        // Failed, so the file views offer its download again.
        await(again.loadLocalFiles({file.msgId}));
        QCOMPARE(again.getFileMsg("crash-1")->fileHandleState.value_or(std::nullopt), std::optional<int>(3));
        QCOMPARE(again.getFileMsg("crash-1")->fileHandleMsg,
                 std::optional<QString>(ImFileMsgProvider::interruptedText()));
    }

    // At the next start a stored page of a conversation shows only once the
    // transfer rows of its files are loaded: a view of it never finds a file
    // without its row ("文件消息不存在").
    void aStoredPageShowsWithItsFileRows()
    {
        const QString key = ImUtils::generateConversationKey(own(), kPeer);
        const qint64 user = m_f->userId;
        Container restarted;
        auto &messages = restarted.read(imMsgProvider);
        auto &rows = restarted.read(imFileMsgProvider);
        int shown = 0;
        QStringList missing;
        // The check runs inside the signal, at the very moment the page becomes visible. Looking
        // only after the load had ended would miss a file whose row arrived a little late.
        connect(&messages, &NotifierBase::stateChanged, this, [&] {
            for (const auto &row : messages.getMsgList(key)) {
                // Type 1 marks a message with files; a missing type counts as 0, and such messages
                // have no rows to look for.
                if (row.msgType.value_or(0) != 1)
                    continue;
                // A message is counted again at each state change, so the number itself means
                // nothing; it only shows that at least one file message was looked at.
                ++shown;
                for (const MsgFileData &f :
                     fromJsonText<FileMsgReqBody>(row.msgData.value_or(QString()).toUtf8()).files)
                    if (!rows.getFileMsg(f.fileId))
                        missing << f.fileId;
            }
        });
        // The page consists of messages that sendFilesUploads and flowBodiesOnTheWire sent to this
        // peer. Run alone, this test has nothing stored to load and fails here.
        QVERIFY(await(messages.loadLocalMsgList(key, true, user)) > 0);
        // Without this, an empty list of missing rows could simply mean that no file message was
        // ever shown.
        QVERIFY(shown > 0);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
    }
};

// Qt Test runs the private slots in the order of their declaration, on which the tests that use
// earlier messages depend. The moc include below is needed because the Q_OBJECT class is defined
// in a source file and not in a header.
QTEST_MAIN(TestCloudTransfer)
#include "test_cloud_transfer.moc"
