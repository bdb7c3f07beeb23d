/*
 * Sends KvrApi calls to a fake cloud and checks both the request that arrived and the answer that
 * came back, along with the effects on messages, settings, navigation, toasts and stored drive
 * passwords. Each test starts with a newly built and signed-in CloudFixture, puts its rows
 * straight into the cloud's content, then calls the API and awaits the future. The three wire
 * tests describe their calls as WireRow tables, which runTable works through in order; later rows
 * depend on what earlier ones left in the cloud. MemoryMsgStore takes the place of the
 * conversation store during a history sync and records what it was handed.
 */
#include "support/cloud_fixture.h"

#include "cloud/account/user_config_provider.h"
#include "core/crypto/encrypt_utils.h"
#include "cloud/im/cloud_msg_store.h"
#include "cloud/model/user_config.h"
#include "core/i18n/error_text.h"
#include "core/navigation/navigator.h"
#include "core/navigation/overlay_notifier.h"
#include "model/drive/user_pan_info.h"

#include <QSignalSpy>

using namespace kvr;
using kvr::test::await;
using kvr::test::CloudFixture;
using kvr::test::FakeCloud;

namespace {

// The conversation store as the history sync sees it.
class MemoryMsgStore : public CloudMsgStore {
public:
    // Ids that count as already held. A test may fill it beforehand, and handleReceiveMsgs adds to
    // it, so a second sync sees the messages of the first one as known.
    QSet<QString> stored;
    QHash<QString, StoredMsgPlace> places;
    QStringList retimed;
    QList<CloudMsgData> received;
    // Runs parallel to received: entry i is the download flag that came with received.at(i).
    QList<bool> autoDownloads;
    // Counts calls to loadLocalMsgList, which shows whether a sync thought the local list needed
    // reading again.
    int reloads = 0;

    // Counts calls, not ids, so a sync that asked message by message would show up as a number
    // above one.
    int lookups = 0;

    // Ids that are not stored are left out of the answer, so a missing key means "new". An id that
    // is in stored but has no entry in places still appears, with a default place. The future is
    // already finished when it is returned.
    QFuture<QHash<QString, StoredMsgPlace>> storedPlaces(const QStringList &msgIds) override
    {
        ++lookups;
        QHash<QString, StoredMsgPlace> found;
        for (const QString &id : msgIds)
            if (stored.contains(id))
                found.insert(id, places.value(id));
        return QtFuture::makeReadyFuture(found);
    }
    // Notes the ids only; stored and places stay as they were.
    QFuture<void> replaceMsgs(const QList<ListedMsg> &messages) override
    {
        for (const ListedMsg &listed : messages)
            retimed.append(listed.message.msgId);
        return QtFuture::makeReadyFuture();
    }
    // Takes a batch as the real store would: the messages become known, and their place is the
    // timestamp in milliseconds plus the listed order. The result is the size of the batch.
    // Appending keeps the order in which the sync passed them, which the tests rely on when they
    // index received.
    QFuture<int> handleReceiveMsgs(const QList<ListedMsg> &messages, bool autoDownload, bool, qint64) override
    {
        for (const ListedMsg &listed : messages) {
            received.append(listed.message);
            autoDownloads.append(autoDownload);
            stored.insert(listed.message.msgId);
            places.insert(listed.message.msgId, {listed.message.timestamp.toMSecsSinceEpoch(), listed.order});
        }
        return QtFuture::makeReadyFuture(int(messages.size()));
    }
    QFuture<int> loadLocalMsgList(const QString &, bool, qint64) override
    {
        ++reloads;
        return QtFuture::makeReadyFuture(int(received.size()));
    }
};

// Builds a message whose content is already in wire form, the Base64 of its UTF-8 bytes: "hi"
// becomes "aGk=". The time is fixed so that the whole request body can be compared byte for byte.
CloudMsgData textMessage(const QString &id, const QString &text)
{
    return CloudMsgData{id,
                        0,
                        0,
                        QString::fromLatin1(text.toUtf8().toBase64()),
                        QDateTime::fromMSecsSinceEpoch(1700000000123),
                        QStringLiteral("sp_me"),
                        QStringLiteral("all"),
                        QStringLiteral("all")};
}

// A storage row as the cloud holds it. The region is an explicit null, not a missing key.
const QJsonObject kMinioConfig{{"type", "minio"},
                               {"accessKey", "AK1"},
                               {"secretKey", "SECRET-1"},
                               {"bucketName", "b1"},
                               {"serverUrl", "https://s3.test.invalid"},
                               {"region", QJsonValue()},
                               {"pathStyle", true}};

// A drive kind as the cloud lists it. Its id 3 is the panId used by the drive rows below, and its
// name is what a drive without a name of its own shows. The key "offcialUrl" must keep this
// spelling, since badCatalogueEntryFailsTheList removes it by the same text.
const QJsonObject kDavKind{{"id", 3},
                           {"name", "坚果云"},
                           {"type", "webdav"},
                           {"offcialUrl", "https://dav.test.invalid"},
                           {"logoUrl", "https://dav.test.invalid/logo.png"},
                           {"serverUrl", "https://dav.test.invalid/dav/"}};

// One row of an endpoint table: the call, what must go on the wire, and a
// check of the answer.
struct WireRow {
    const char *name;
    // Kept as a function so that the request leaves only when its row's turn comes, after the rows
    // above it have been answered.
    std::function<QFuture<Resp>()> call;
    QByteArray method;
    // Also the key by which runTable finds the recorded request.
    QString path;
    // Compared as bytes, so the order of the JSON keys and the explicit nulls count. The GET and
    // DELETE rows expect the text "null" here.
    QByteArray body; // the decrypted body
    QString query;   // the query as sent, empty for none
    std::function<bool(const Resp &)> answerOk;
};

} // namespace

// Qt Test runs the private slots, with init and cleanup around each test and each data row, so no
// test sees the cloud content of another.
class TestCloudEndpoints : public QObject {
    Q_OBJECT

    std::unique_ptr<CloudFixture> m_f;

    // The reference points into the fixture and is valid only until cleanup resets it.
    FakeCloud &cloud() { return *m_f->cloud; }
    test::FakeCloudContent &content() { return m_f->cloud->content(); }
    qint64 user() const { return m_f->userId; }

    // A failing QVERIFY2 returns from this method only. The remaining rows are skipped, but the
    // calling test carries on with its own checks, which may then fail as a consequence; the first
    // reported failure is the one to read.
    void runTable(const QList<WireRow> &rows)
    {
        for (const WireRow &row : rows) {
            // Awaiting the answer before asking for the last request on this path makes sure the
            // request belongs to this row.
            const Resp resp = await(row.call());
            const auto r = cloud().last(row.path);
            const QByteArray what = QByteArray(row.name) + ": ";
            QVERIFY2(r.problems.isEmpty(), what + r.problems.join(", ").toUtf8());
            QVERIFY2(r.method == row.method, what + r.method);
            QVERIFY2(r.body == row.body, what + r.body);
            // Both sides are compared in decoded form, so a row can be written in plain text and
            // does not pin down the percent-encoding.
            QVERIFY2(r.query.toString(QUrl::FullyDecoded) == row.query,
                     what + r.query.toString(QUrl::FullyDecoded).toUtf8());
            QVERIFY2(r.headers.value("authorization").startsWith("Bearer "), what + "no bearer token");
            QVERIFY2(row.answerOk(resp), what + toString(resp).toUtf8());
        }
    }

private slots:
    // If signing in fails here, Qt Test does not run the test itself.
    void init()
    {
        m_f = std::make_unique<CloudFixture>();
        QVERIFY(m_f->signIn());
    }
    void cleanup() { m_f.reset(); }

    // ---- the three endpoint groups on the wire ---------------------------

    void messageEndpointsOnTheWire()
    {
        // A storage has to be chosen before the first row, because sending without one is refused
        // with 4016, as sendFailuresAreShown checks. The inner call yields the id that the outer
        // one selects.
        content().selectStorageConfig(user(), content().addStorageConfig(user(), kMinioConfig));
        content().addMessage(user(), "m-old", "all", "你好", 1700000000000);
        MemoryMsgStore store;
        // The order matters. The first row adds m-1 beside m-old, so the history row reports 2
        // messages; the third row deletes m-1 again. Both message times lie after the sync time
        // 1699999999000 passed in the second row.
        const QList<WireRow> rows{
            {"sendMsgToFileHelper", [] { return KvrApi::sendMsgToFileHelper(textMessage("m-1", "hi")); }, "POST",
             "/app-api/kvr/msg/send-msg-to-file-helper",
             "{\"msgId\":\"m-1\",\"msgType\":0,\"sourceType\":0,\"msgData\":\"aGk=\",\"timestamp\":1700000000123,"
             "\"senderDeviceId\":\"sp_me\",\"receiverDeviceId\":\"all\",\"chatSearchKey\":\"all\"}",
             QString(),
             [](const Resp &r) { return r.code == 0 && r.dataJson().toObject().contains("filePresignedUrlMap"); }},
            {"getMsgList", [&store] { return KvrApi::getMsgList(store, "all", 1699999999000, true, true); }, "GET",
             "/app-api/kvr/msg-history/page", "null",
             "chatSearchKey=all&syncTimestamp=1699999999000&pageSize=10&loadNewest=true",
             [](const Resp &r) { return r.code == 0 && r.msg == QStringLiteral("同步了2条消息"); }},
            {"deleteMsg", [] { return KvrApi::deleteMsg("m-1"); }, "POST", "/app-api/kvr/msg-history/delete",
             "{\"msgId\":\"m-1\"}", QString(), [](const Resp &r) { return r.code == 0 && r.dataJson() == true; }},
            {"reportStorageUsage", [] { return KvrApi::reportStorageUsage("m-2", "f-1", 4096, false, "超时"); }, "POST",
             "/app-api/kvr/storage-usage/create",
             "{\"msgId\":\"m-2\",\"fileId\":\"f-1\",\"byteSize\":4096,\"success\":false,\"message\":\"超时\"}",
             QString(), [](const Resp &r) { return r.code == 0; }},
        };
        runTable(rows);
        // The history answer's content arrives decoded, timed by "createTime".
        QCOMPARE(store.received.size(), 2);
        // The newer message comes first: m-1, sent by the first row, is at index 0 and m-old at
        // index 1.
        QCOMPARE(store.received.at(1).msgData, QStringLiteral("你好"));
        QCOMPARE(store.received.at(1).timestamp.toMSecsSinceEpoch(), 1700000000000);
        QCOMPARE(store.received.at(0).msgData, QStringLiteral("hi"));
        QCOMPARE(store.received.at(0).sourceType, 0);
        // Only m-old is left once the deleteMsg row has removed m-1.
        QCOMPARE(content().messages(user()).size(), 1);
        QCOMPARE(content().usageReports().size(), 1);
    }

    void storageEndpointsOnTheWire()
    {
        const qint64 existing = content().addStorageConfig(user(), kMinioConfig);
        StorageAccessConfig draft{0, "bitful", "AK2", "SECRET-2", "b2", "https://b.test.invalid", "cn", false};
        // The edited configuration takes the draft's values but the id of the existing row, so the
        // update turns the Minio row into a "bitful" one with bucket b3. The draft's own id 0 does
        // not appear in the create body.
        StorageAccessConfig edited = draft;
        edited.id = existing;
        edited.bucketName = "b3";
        // The rows build on each other: create makes a second configuration, update rewrites the
        // first, the next pair selects and reads it, and delete removes it last. The nulls sent by
        // setUserConfig leave the earlier choice alone, which is why getUserConfig still expects
        // the existing id beside the switch set to true.
        const QList<WireRow> rows{
            {"createStorageAccessConfig", [draft] { return KvrApi::createStorageAccessConfig(draft); }, "POST",
             "/app-api/kvr/storage-access-config/create",
             "{\"type\":\"bitful\",\"accessKey\":\"AK2\",\"secretKey\":\"SECRET-2\",\"bucketName\":\"b2\","
             "\"serverUrl\":\"https://b.test.invalid\",\"region\":\"cn\",\"pathStyle\":false}",
             QString(), [](const Resp &r) { return r.code == 0; }},
            {"updateStorageAccessConfig", [edited] { return KvrApi::updateStorageAccessConfig(edited); }, "PUT",
             "/app-api/kvr/storage-access-config/update",
             QByteArray("{\"id\":") + QByteArray::number(existing) +
                 ",\"type\":\"bitful\",\"accessKey\":\"AK2\",\"secretKey\":\"SECRET-2\",\"bucketName\":\"b3\","
                 "\"serverUrl\":\"https://b.test.invalid\",\"region\":\"cn\",\"pathStyle\":false}",
             QString(), [](const Resp &r) { return r.code == 0; }},
            {"getStorageAccessConfigList", [] { return KvrApi::getStorageAccessConfigList(); }, "GET",
             "/app-api/kvr/storage-access-config/page", "null", "pageSize=100",
             [](const Resp &r) {
                 // The list comes in order of creation, so index 0 is the updated row and index 1
                 // the one made by the first table row.
                 const auto list = r.dataAs<QList<StorageAccessConfig>>();
                 return r.code == 0 && list.size() == 2 && list.at(0).bucketName == QStringLiteral("b3") &&
                     list.at(1).secretKey == QStringLiteral("SECRET-2");
             }},
            {"setUserStorageAccessConfig", [existing] { return KvrApi::setUserStorageAccessConfig(existing); }, "POST",
             "/app-api/kvr/msg/setUserStorageAccessConfig",
             QByteArray("{\"accessConfigId\":") + QByteArray::number(existing) +
                 ",\"enableAutoDownload\":null,\"maxWifiAutoDownloadSize\":null,\"maxOtherNetAutoDownloadSize\":null}",
             QString(), [](const Resp &r) { return r.code == 0; }},
            {"getUserStorageAccessConfig", [] { return KvrApi::getUserStorageAccessConfig(); }, "GET",
             "/app-api/kvr/msg/getUserStorageAccessConfig", "null", QString(),
             [existing](const Resp &r) {
                 return r.code == 0 && r.msg.isEmpty() && r.dataAs<StorageAccessConfig>().id == existing;
             }},
            {"setUserConfig", [] { return KvrApi::setUserConfig(true); }, "POST", "/app-api/kvr/user-config/update",
             "{\"accessConfigId\":null,\"enableAutoDownload\":true,\"maxWifiAutoDownloadSize\":null,"
             "\"maxOtherNetAutoDownloadSize\":null}",
             QString(), [](const Resp &r) { return r.code == 0; }},
            {"getUserConfig", [] { return KvrApi::getUserConfig(); }, "GET", "/app-api/kvr/user-config/get", "null",
             QString(),
             [existing](const Resp &r) {
                 // The two sizes were only ever sent as null, so the expected numbers are the
                 // defaults that userConfigDefaults also checks.
                 return r.code == 0 && r.dataAs<UserConfig>() == UserConfig{existing, true, 209715200, 1048576};
             }},
            {"deleteStorageAccessConfig", [existing] { return KvrApi::deleteStorageAccessConfig(existing); }, "DELETE",
             "/app-api/kvr/storage-access-config/delete", "null", QStringLiteral("id=%1").arg(existing),
             [](const Resp &r) { return r.code == 0; }},
        };
        runTable(rows);
        QCOMPARE(content().storageConfigs(user()).size(), 1);
        // Deleting the chosen configuration clears the choice as well; -1 stands for none.
        QCOMPARE(content().selectedStorageConfig(user()), -1);
    }

    void driveEndpointsOnTheWire()
    {
        // The kind must exist first, since the rows below refer to it by panId 3 and one of them
        // takes its name from it.
        content().addPanKind(kDavKind);
        const qint64 existing = content().addUserPan(user(),
                                                     {{"panId", 3},
                                                      {"customName", "工作"},
                                                      {"pwd", QJsonValue()},
                                                      {"serverUrl", QJsonValue()},
                                                      {"account", "me@test"},
                                                      {"uuid", "pan-a"}});
        // One drive exists at the start, createUserPan makes it two, which getUserPanList
        // confirms, and deleteUserPan brings it back to one.
        const QList<WireRow> rows{
            {"getPanList", [] { return KvrApi::getPanList(); }, "GET", "/app-api/kvr/pan/page", "null", QString(),
             [](const Resp &r) {
                 return r.code == 0 &&
                     r.dataAs<QList<PanInfo>>() ==
                     QList<PanInfo>{
                         PanInfo{3, "坚果云", "https://dav.test.invalid/logo.png", "https://dav.test.invalid/dav/"}};
             }},
            {"createUserPan", [] { return KvrApi::createUserPan("you@test", std::nullopt, 3, "ENC", "https://x/"); },
             "POST", "/app-api/kvr/user-pan/create",
             "{\"customName\":null,\"pwd\":\"ENC\",\"panId\":3,\"serverUrl\":\"https://x/\",\"account\":\"you@test\"}",
             QString(),
             [](const Resp &r) {
                 const auto pan = r.dataAs<UserPanInfo>();
                 // The request sent customName as null, so the name in the answer is the one of
                 // the kind.
                 return r.code == 0 && pan.customName == QStringLiteral("坚果云") && pan.account == "you@test";
             }},
            {"updateUserPan",
             [existing] { return KvrApi::updateUserPan(existing, 3, "私人", std::nullopt, std::nullopt, "me@test"); },
             "PUT", "/app-api/kvr/user-pan/update",
             QByteArray("{\"id\":") + QByteArray::number(existing) +
                 ",\"panId\":3,\"customName\":\"私人\",\"pwd\":null,\"serverUrl\":null,\"account\":\"me@test\"}",
             QString(),
             [](const Resp &r) {
                 // The uuid was not part of the request. Getting "pan-a" back shows that the
                 // answer carries the stored row and not an echo of what was sent.
                 return r.code == 0 && r.dataAs<UserPanInfo>().customName == QStringLiteral("私人") &&
                     r.dataAs<UserPanInfo>().uuid == "pan-a";
             }},
            {"getUserPanList", [] { return KvrApi::getUserPanList(); }, "GET", "/app-api/kvr/user-pan/list", "null",
             QString(), [](const Resp &r) { return r.code == 0 && r.dataAs<QList<UserPanInfo>>().size() == 2; }},
            {"deleteUserPan", [existing] { return KvrApi::deleteUserPan(existing); }, "DELETE",
             "/app-api/kvr/user-pan/delete", "null", QStringLiteral("id=%1").arg(existing),
             [](const Resp &r) { return r.code == 0; }},
        };
        runTable(rows);
        QCOMPARE(content().userPans(user()).size(), 1);
    }

    // ---- messages ---------------------------------------------------------

    void historySyncCountsOnlyNewGoodMessages()
    {
        MemoryMsgStore store;
        // Of the five messages added below, four belong to k1 and reach the page. m-known is
        // already stored, with the same time of 1000 ms as in the cloud, and m-bad cannot be read,
        // so two remain to be counted: m-a and m-b.
        store.stored.insert("m-known");
        store.places.insert("m-known", {1000, 0});
        content().addMessage(user(), "m-known", "k1", "seen", 1000);
        content().addMessage(user(), "m-a", "k1", "甲", 2000);
        content().addMessage(user(), "m-b", "k1", "{\"files\":[]}", 3000, 1);
        content().addRawMessage(
            user(), {{"msgId", "m-bad"}, {"msgType", 0}, {"msgData", "%%%"}, {"chatSearchKey", "k1"}}, 4000);
        content().addMessage(user(), "m-other", "k2", "elsewhere", 5000);

        // No sync time: a bare key beside the page size.
        Resp resp = await(KvrApi::getMsgList(store, "k1", std::nullopt, true, false));
        QCOMPARE(resp.code, 0);
        QCOMPARE(resp.msg, QStringLiteral("同步了2条消息"));
        QCOMPARE(resp.dataJson().toObject().value("list").toArray().size(), 4); // the server's data stays
        QVERIFY(cloud().last("/app-api/kvr/msg-history/page").query.toString().contains("&syncTimestamp&"));
        QCOMPARE(store.received.size(), 2);
        // Newest first: m-b at 3000 ms comes before m-a at 2000 ms.
        QCOMPARE(store.received.at(0).msgId, QStringLiteral("m-b"));
        QCOMPARE(store.received.at(1).senderDeviceId, QStringLiteral("sp_sender"));
        // The false passed as the last argument of getMsgList reaches the store with both
        // messages.
        QCOMPARE(store.autoDownloads, (QList<bool>{false, false}));
        QCOMPARE(store.reloads, 1);
        QCOMPARE(store.lookups, 1); // one lookup for the whole page
        // The unreadable message is logged and skipped; the page as a whole still succeeded with
        // code 0.
        QVERIFY(m_f->logged(QStringLiteral("保存消息出现异常：")));

        // Everything is stored now: nothing to reload.
        resp = await(KvrApi::getMsgList(store, "k1", std::nullopt, true, true));
        // m-bad is on the page again but is not counted as news this time either.
        QCOMPARE(resp.msg, QStringLiteral("没有更新消息了"));
        QCOMPARE(store.reloads, 1);

        // A refused page comes back as the cloud sent it.
        cloud().failNext(FakeCloud::Fault::code401);
        resp = await(KvrApi::getMsgList(store, "k1", std::nullopt, true, true));
        QCOMPARE(resp.code, 401);
        QCOMPARE(store.reloads, 1);
    }

    void sendFailuresAreShown()
    {
        auto &overlay = m_f->c().read(overlayProvider);
        auto &navigator = m_f->c().read(navigatorProvider);

        // No storage chosen: the wide-area settings open with the toast that
        // asks for a storage, and the answer comes once they are closed.
        QStringList toasts;
        // The state may change without a new toast, so a text equal to the last one noted is not
        // added again. On an empty list value(-1) gives an empty string, which differs from any
        // toast that gets this far, so the first one is recorded.
        const auto conn = connect(&overlay, &OverlayNotifier::stateChanged, this, [&] {
            if (!overlay.state().toast.isEmpty() && toasts.value(toasts.size() - 1) != overlay.state().toast)
                toasts << overlay.state().toast;
        });
        // The future is held and not awaited here, since it finishes only after the opened page is
        // closed. Awaiting it before navigator.pop() would leave nobody to close the page.
        auto refused = KvrApi::sendMsgToFileHelper(textMessage("m-1", "hi"));
        QTRY_COMPARE(navigator.currentName(), QStringLiteral("FileHelperSettingsPage"));
        QCOMPARE(toasts, (QStringList{QStringLiteral("请先设置存储访问设置！")}));
        QVERIFY(!refused.isFinished());
        navigator.pop();
        QCOMPARE(await(refused).code, 4016);
        // Still one toast after the answer arrived: closing the page does not bring up a second
        // one.
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(navigator.depth(), 0);
        QVERIFY(content().messages(user()).isEmpty());

        // The session ended: the sign-in page opens with the reason, not after it.
        toasts.clear();
        cloud().failNext(FakeCloud::Fault::code401);
        auto signedOut = KvrApi::sendMsgToFileHelper(textMessage("m-0", "hi"));
        QTRY_COMPARE(navigator.currentName(), QStringLiteral("LoginPage"));
        QCOMPARE(toasts, (QStringList{QStringLiteral("发送失败：账号未登录")}));
        QVERIFY(!signedOut.isFinished());
        navigator.pop();
        QCOMPARE(await(signedOut).code, 401);
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(navigator.depth(), 0);
        // The lambda writes to the local list toasts; from here on the overlay's state is read
        // directly.
        disconnect(conn);

        // Any other refusal is a toast with the cloud's message.
        cloud().failNext(FakeCloud::Fault::code4022);
        // This refusal opens no page, so the call can be awaited straight away.
        QCOMPARE(await(KvrApi::sendMsgToFileHelper(textMessage("m-2", "hi"))).code, 4022);
        QCOMPARE(overlay.state().toast, QStringLiteral("发送失败：超出最大登录设备数"));
        cloud().failNext(FakeCloud::Fault::code4022);
        QCOMPARE(await(KvrApi::reportStorageUsage("m-2", "f", 1, true, "")).code, 4022);

        // A broken answer is -1 with the error's text, logged under its own line.
        cloud().failNext(FakeCloud::Fault::http500);
        const Resp broken = await(KvrApi::sendMsgToFileHelper(textMessage("m-3", "hi")));
        QCOMPARE(broken.code, -1);
        QVERIFY(m_f->logged(QStringLiteral("发送消息到文件助手出现异常 error：")));
    }

    // ---- storage configurations and settings -----------------------------

    void storageConfigReadingAndSecrets()
    {
        // Reads a sparse row: a null pathStyle becomes false, and the missing bucket name appears
        // as the word "null" in the title.
        const auto config = fromJson<StorageAccessConfig>(
            QJsonObject{{"id", 4}, {"type", "oss"}, {"secretKey", "SECRET-X"}, {"pathStyle", QJsonValue()}});
        QCOMPARE(bool(config.pathStyle), false);
        QCOMPARE(config.title(), QStringLiteral("标准s3-null"));
        QCOMPARE(config.subTitle(), QStringLiteral("null | null"));
        QVERIFY(!toString(config).contains("SECRET-X"));
        QCOMPARE((StorageAccessConfig{.type = "minio", .bucketName = "b"}.title()), QStringLiteral("Minio私服-b"));

        // Nothing chosen yet: a null configuration is a failure.
        QCOMPARE(await(KvrApi::getUserStorageAccessConfig()).code, -1);

        content().selectStorageConfig(user(), content().addStorageConfig(user(), kMinioConfig));
        const Resp resp = await(KvrApi::getUserStorageAccessConfig());
        QCOMPARE(resp.code, 0);
        // The secret remains available in the data for callers; it is only the text form of the
        // answer that leaves it out.
        QCOMPARE(resp.dataAs<StorageAccessConfig>().secretKey, QStringLiteral("SECRET-1"));
        QVERIFY(!toString(resp).contains("SECRET-1"));
        // These two calls carry the secret in a list answer and in a request body, so the log
        // check below covers more than the single read.
        await(KvrApi::getStorageAccessConfigList());
        await(KvrApi::createStorageAccessConfig(resp.dataAs<StorageAccessConfig>()));
        // Shows that the answer really was logged; without this, the check for the missing secret
        // would also pass on an empty log.
        QVERIFY(m_f->logged(QStringLiteral("getUserStorageAccessConfig：")));
        QVERIFY(!m_f->logged(QStringLiteral("SECRET-1")));
    }

    void userConfigDefaults_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<UserConfig>("expected");
        // An empty object and one full of nulls must give the same result, so a missing key and a
        // null key are treated alike.
        QTest::newRow("empty") << QJsonObject{} << UserConfig{std::nullopt, false, 209715200, 1048576};
        QTest::newRow("nulls") << QJsonObject{{"storageAccessConfigId", QJsonValue()},
                                              {"enableAutoDownload", QJsonValue()},
                                              {"maxWifiAutoDownloadSize", QJsonValue()},
                                              {"maxOtherNetAutoDownloadSize", QJsonValue()}}
                               << UserConfig{std::nullopt, false, 209715200, 1048576};
        // The two sizes differ from each other and from the defaults, so mixing up the fields
        // would be noticed.
        QTest::newRow("given") << QJsonObject{{"storageAccessConfigId", 5},
                                              {"enableAutoDownload", true},
                                              {"maxWifiAutoDownloadSize", 10},
                                              {"maxOtherNetAutoDownloadSize", 20}}
                               << UserConfig{5, true, 10, 20};
    }

    void userConfigDefaults()
    {
        QFETCH(QJsonObject, json);
        QFETCH(UserConfig, expected);
        const UserConfig got = UserConfig::fromMap(json);
        QVERIFY2(got == expected, qPrintable(toString(got)));
        // Defaults apply to missing or null values only; a value of the wrong type throws.
        QVERIFY_THROWS_EXCEPTION(JsonError, UserConfig::fromMap({{"enableAutoDownload", "yes"}}));
    }

    void cloudSettingsFollowTheCloud()
    {
        auto &settings = m_f->c().read(userConfigProvider);
        // The fixture's sign-in fetched them without waiting.
        QVERIFY(cloud().requests().isEmpty());
        QVERIFY(settings.state() == UserConfig{});

        // The choice is made in the cloud behind the provider's back, so the local state learns of
        // it only through the next fetch.
        const qint64 chosen = content().addStorageConfig(user(), kMinioConfig);
        content().selectStorageConfig(user(), chosen);
        QVERIFY(await(settings.setAutoDownload(true)));
        QCOMPARE(settings.state().enableAutoDownload, true);
        QVERIFY(!settings.state().storageAccessConfigId); // only the switch changed
        await(settings.fetchUserConfig());
        QCOMPARE(settings.state().storageAccessConfigId, chosen);

        // A refusal is a toast and leaves the state as it was.
        cloud().failNext(FakeCloud::Fault::code4022);
        // The result tells the caller that the switch was refused, in addition to the toast.
        QVERIFY(!await(settings.setAutoDownload(false)));
        QCOMPARE(settings.state().enableAutoDownload, true);
        QCOMPARE(m_f->c().read(overlayProvider).state().toast, QStringLiteral("自动下载设置失败：超出最大登录设备数"));
        // A failed fetch keeps the last good settings instead of falling back to the defaults, and
        // is only logged.
        cloud().failNext(FakeCloud::Fault::http500);
        await(settings.fetchUserConfig());
        QCOMPARE(settings.state().storageAccessConfigId, chosen);
        QVERIFY(m_f->logged(QStringLiteral("user config fetch failure: Resp(code: -1")));

        const UserConfig before = settings.state();
        // Changes the local state without a request. The cloud still has the earlier choice, so
        // the fetch at the next sign-in replaces the 5 again.
        settings.setAccessConfig(5);
        QCOMPARE(settings.state().storageAccessConfigId, 5);
        QCOMPARE(settings.state().enableAutoDownload, before.enableAutoDownload);
        QCOMPARE(settings.state().maxWifiAutoDownloadSize, before.maxWifiAutoDownloadSize);

        // Signing in again fetches them.
        content().setUserConfig(user(), {{"enableAutoDownload", false}});
        QVERIFY(m_f->signIn());
        QCOMPARE(settings.state().enableAutoDownload, false);
        QCOMPARE(settings.state().storageAccessConfigId, chosen);
    }

    // ---- drives -------------------------------------------------------------

    void driveListKeepsPasswordsOnThisDevice()
    {
        auto store = m_f->c().read(persistenceProvider);
        // Enciphered with this device's own key, the same one the list call needs to recover the
        // password.
        const QString enciphered = EncryptUtils::encrypt(QStringLiteral("dav-pass"), store->getPanPassKey());
        content().addPanKind(kDavKind);
        content().addUserPan(user(),
                             {{"panId", 3},
                              {"customName", "  "},
                              {"pwd", enciphered},
                              {"serverUrl", "https://d/"},
                              {"account", "a"},
                              {"uuid", "pan-a"}});
        content().addUserPan(user(),
                             {{"panId", 3},
                              {"customName", "家"},
                              {"pwd", QJsonValue()},
                              {"serverUrl", QJsonValue()},
                              {"account", "b"},
                              {"uuid", "pan-b"}});
        const Resp resp = await(KvrApi::getUserPanList());
        QCOMPARE(resp.code, 0);
        const auto pans = resp.dataAs<QList<UserPanInfo>>();
        // A name made of blanks only counts as no name, so the kind's name is used; the second
        // drive keeps its own.
        QCOMPARE(pans.at(0).customName, QStringLiteral("坚果云"));
        QCOMPARE(pans.at(1).customName, QStringLiteral("家"));
        // Fetching the list has stored the deciphered password under the drive's uuid. The drive
        // with a null pwd gets no entry.
        QCOMPARE(store->getPanPass("pan-a"), QStringLiteral("dav-pass"));
        QVERIFY(!store->getPanPass("pan-b"));
        QVERIFY(!m_f->logged(enciphered));

        // One drive that cannot be read hides them all.
        content().addUserPan(user(), {{"panId", 3}, {"account", "c"}});
        // The added row has only a panId and an account and lacks keys such as the uuid. The two
        // good rows are not returned without it.
        const Resp bad = await(KvrApi::getUserPanList());
        QCOMPARE(bad.code, -1);
        QCOMPARE(bad.msg, errorText(ErrorKind::badData));
    }

    void badCatalogueEntryFailsTheList_data()
    {
        QTest::addColumn<QString>("dropKey");
        QTest::addColumn<int>("code");
        // The last column is the expected code: -1 where the entry cannot do without the key, 0
        // where it can.
        QTest::newRow("no offcialUrl") << "offcialUrl" << -1;
        QTest::newRow("no type") << "type" << -1;
        QTest::newRow("no serverUrl") << "serverUrl" << 0;
    }

    void badCatalogueEntryFailsTheList()
    {
        QFETCH(QString, dropKey);
        QFETCH(int, code);
        // Works on a copy, so the shared constant stays complete for the second entry and the
        // other tests.
        QJsonObject kind = kDavKind;
        kind.remove(dropKey);
        content().addPanKind(kind);
        // A complete entry follows the cut one, so a failing code shows that one bad entry is
        // enough to fail the list.
        content().addPanKind(QJsonObject(kDavKind));
        const Resp kinds = await(KvrApi::getPanList());
        QCOMPARE(kinds.code, code);
        // The cut entry was added first and is therefore at index 0; its server address must be
        // empty rather than invented.
        if (code == 0)
            QVERIFY(!kinds.dataAs<QList<PanInfo>>().at(0).serverUrl);
    }
};

// Runs on a QCoreApplication without a GUI, which is enough because pages are checked by name and
// depth only. The .moc include below is needed since the Q_OBJECT class is defined in a source
// file.
QTEST_GUILESS_MAIN(TestCloudEndpoints)
#include "test_cloud_endpoints.moc"
