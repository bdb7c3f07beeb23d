#include "support/cloud_fixture.h"
#include "support/fake_im.h"

#include "cloud/account/cloud_devices_notifier.h"
#include "cloud/im/im_msg_provider.h"
#include "cloud/im/im_provider_notifier.h"
#include "cloud/im/im_utils.h"
#include "cloud/im/init_im.h"
#include "cloud/transfer/im_file_msg_provider.h"
#include "core/i18n/error_text.h"
#include "core/identity/own_device.h"
#include "core/navigation/overlay_notifier.h"
#include "database/database_holder.h"
#include "database/daos/local_file_msg_dao.h"
#include "database/sql/sql_connection.h"
#include "nearby/transfer/cloud_history_copy.h"
#include "home/chat/cloud_chat_model.h"
#include "home/chat/file_helper_conversation.h"
#include "nearby/api_route.h"
#include "nearby/chat/direct_message_notifier.h"
#include "nearby/device_full_info.h"
#include "nearby/discovery/nearby_devices_notifier.h"
#include "nearby/server/server_notifier.h"
#include "support/sender_requests.h"

#include <QScopeGuard>
#include <QSignalSpy>

using namespace kvr;
using kvr::test::await;
using kvr::test::CloudFixture;
using kvr::test::FakeCloud;
using kvr::test::FakeIm;

namespace {

const QString kPeer = QStringLiteral("sp_peer00000000000000000000000000000");
const QJsonObject kStorage{{"type", "minio"},
                           {"accessKey", "AK"},
                           {"secretKey", "SK"},
                           {"bucketName", "b"},
                           {"serverUrl", "https://s3.test.invalid"},
                           {"region", QJsonValue()},
                           {"pathStyle", true}};

QJsonObject element(const QString &msgId, const QString &key, const QString &sender, int msgType,
                    const QByteArray &content)
{
    return {
        {"msgId", msgId},           {"msgType", msgType},        {"msgData", QString::fromLatin1(content.toBase64())},
        {"senderDeviceId", sender}, {"receiverDeviceId", "all"}, {"chatSearchKey", key}};
}

} // namespace

class TestCloudConversation : public QObject {
    Q_OBJECT

    std::unique_ptr<CloudFixture> m_f;
    std::shared_ptr<FakeIm> m_im;
    qint64 m_clock = 1700000000000;

    ImMsgProvider &store() { return m_f->c().read(imMsgProvider); }
    FakeCloud &cloud() { return *m_f->cloud; }
    qint64 user() const { return m_f->userId; }
    QString own() { return m_f->c().read(ownDeviceProvider).state().did.value_or(QString()); }
    QString toast() { return m_f->c().read(overlayProvider).state().toast; }
    // A conversation no other test touched.
    QString freshKey() { return ImUtils::generateConversationKey(own(), QUuid::createUuid().toString()); }
    qint64 tick() { return m_clock += 1000; }
    QStringList ids(const QString &key)
    {
        QStringList list;
        for (const auto &row : store().getMsgList(key))
            list << *row.msgId;
        return list;
    }
    std::optional<LocalMsgDataTbData> stored(const QString &msgId)
    {
        return await(LocalMsgDao(DatabaseHolder::get()).getByMsgId(msgId));
    }
    void addText(const QString &key, const QString &msgId, const QString &text, qint64 at)
    {
        cloud().content().addRawMessage(user(), element(msgId, key, kPeer, 0, text.toUtf8()), at);
    }
    // The history pages asked for a conversation, as they were asked.
    QStringList pageRequests(const QString &key)
    {
        QStringList asked;
        for (const FakeCloud::Request &r : cloud().requests())
            if (r.path == QLatin1String("/app-api/kvr/msg-history/page") &&
                r.query.queryItemValue("chatSearchKey") == key)
                asked << r.query.toString();
        return asked;
    }
    static bool noneRepeated(const QStringList &asked)
    {
        for (qsizetype i = 1; i < asked.size(); ++i)
            if (asked.at(i) == asked.at(i - 1))
                return false;
        return true;
    }

private slots:
    void initTestCase()
    {
        m_im = FakeIm::install();
        m_f = std::make_unique<CloudFixture>();
        QVERIFY(m_f->signIn());
        await(initIM());
        m_f->c().read(imFileMsgProvider).setAutoDownloadLimit([] { return qint64(0); });
    }
    void cleanupTestCase()
    {
        m_f.reset();
        FakeIm::uninstall();
    }

    void conversationKeyAndBase64_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("decoded");
        QTest::newRow("base64 of utf-8") << QString::fromLatin1(QStringLiteral("你好").toUtf8().toBase64())
                                         << QStringLiteral("你好");
        QTest::newRow("not base64") << QStringLiteral("hello world!") << QStringLiteral("hello world!");
        QTest::newRow("base64 of bytes that are not utf-8") << QStringLiteral("/w==") << QStringLiteral("/w==");
    }
    void conversationKeyAndBase64()
    {
        QFETCH(QString, input);
        QFETCH(QString, decoded);
        QCOMPARE(ImUtils::getNoneBase64Data(input), decoded);
        QCOMPARE(ImUtils::generateConversationKey("b", "a"), ImUtils::generateConversationKey("a", "b"));
        QCOMPARE(ImUtils::generateConversationKey("a", "all"), QStringLiteral("all"));
    }

    // Sending a text: the cloud gets Base64, the row keeps the text, and the
    // status follows the cloud's answer; the limit is 10240 UTF-8 bytes.
    void sendText()
    {
        auto &im = m_f->c().read(imProvider);
        const QString key = ImUtils::generateConversationKey(own(), kPeer);
        cloud().content().selectStorageConfig(user(), cloud().content().addStorageConfig(user(), kStorage));

        const QString longest = QString(3413, QChar(0x4e2d)) + QStringLiteral("a"); // 10240 bytes
        await(im.sendTxtMessage(kPeer, own(), longest));
        const auto sent = cloud().last("/app-api/kvr/msg/send-msg-to-file-helper");
        const QJsonObject wire = QJsonDocument::fromJson(sent.body).object();
        QCOMPARE(QByteArray::fromBase64(wire.value("msgData").toString().toLatin1()), longest.toUtf8());
        QCOMPARE(wire.value("chatSearchKey").toString(), key);
        const QString msgId = wire.value("msgId").toString();
        QCOMPARE(store().getMsgList(key).first().msgData, longest);
        QCOMPARE(store().getMsgList(key).first().status, 1);
        QCOMPARE(stored(msgId)->status, 1);
        QCOMPARE(stored(msgId)->msgData, longest);

        cloud().clearRequests();
        await(im.sendTxtMessage(kPeer, own(), longest + QStringLiteral("b")));
        QCOMPARE(toast(), QStringLiteral("您的消息太长了，最大支持10kb的文本"));
        QVERIFY(cloud().requests().isEmpty());
        QCOMPARE(store().getMsgList(key).size(), 1);

        // A failed send keeps the message, at the front, as failed.
        cloud().failNext(FakeCloud::Fault::http500, "/app-api/kvr/msg/send-msg-to-file-helper");
        await(im.sendTxtMessage(kPeer, own(), QStringLiteral("second")));
        QCOMPARE(store().getMsgList(key).first().msgData, QStringLiteral("second"));
        QCOMPARE(store().getMsgList(key).first().status, -1);
        QCOMPARE(stored(*store().getMsgList(key).first().msgId)->status, -1);
        QCOMPARE(store().getFirstMsgInfo(key), QStringLiteral("second"));

        // Its bubble says why, also once the conversation is read again from
        // the database (as after a restart).
        const QString why = QStringLiteral("发送失败：") + errorText(ErrorKind::serverError);
        CloudChatModel model(m_f->c());
        model.setChatSearchKey(key);
        QCOMPARE(model.data(model.index(0), CloudChatModel::StatusTextRole).toString(), why);
        store().forgetAll();
        QCOMPARE(model.count(), 0);
        QCOMPARE(await(store().loadLocalMsgList(key, true, user())), 2);
        QCOMPARE(model.data(model.index(0), CloudChatModel::TextRole).toString(), QStringLiteral("second"));
        QCOMPARE(model.data(model.index(0), CloudChatModel::StatusTextRole).toString(), why);
        QCOMPARE(model.data(model.index(1), CloudChatModel::StatusTextRole).toString(), QString());

        // Sent again, it goes at the time it goes, and keeps that time here
        // as every device does: the cloud's time is the row's.
        const QString failedId = *store().getMsgList(key).first().msgId;
        QVERIFY(await(im.resendTxtMessage(failedId)));
        const QJsonObject resent =
            QJsonDocument::fromJson(cloud().last("/app-api/kvr/msg/send-msg-to-file-helper").body).object();
        QCOMPARE(resent.value("msgId").toString(), failedId);
        const qint64 at = resent.value("timestamp").toInteger();
        QCOMPARE(stored(failedId)->timestamp.toMSecsSinceEpoch(), at);
        QCOMPARE(store().getMsg(key, failedId)->timestamp->toMSecsSinceEpoch(), at);
        QCOMPARE(stored(failedId)->status, 1);
        QCOMPARE(model.data(model.index(0), CloudChatModel::StatusTextRole).toString(), QString());
    }

    // The first sync of a conversation takes the newest cloud page; the rows
    // are the newest local page; a later refresh asks from the newest
    // message the cloud listed (a little before it); load-more goes to the
    // database first and to the cloud when it has nothing older, asking
    // from just after the oldest held row's time (which is listed again).
    void syncAndPaging()
    {
        const QString key = freshKey();
        // Further apart than a sync's overlap: a later sync reads none again.
        const auto apart = [this] { return m_clock += ImMsgProvider::kSyncOverlapMs + 1000; };
        for (int i = 1; i <= 25; ++i)
            addText(key, QStringLiteral("msg-p-%1").arg(i), QStringLiteral("text %1").arg(i), apart());
        // A text that is itself Base64 is kept as the sender wrote it.
        addText(key, QStringLiteral("msg-p-b64"), QStringLiteral("aGVsbG8="), apart());

        QCOMPARE(await(store().refreshCloudMsgList(key)).msg, QStringLiteral("同步了10条消息"));
        QVERIFY(cloud().last("/app-api/kvr/msg-history/page").query.queryItemValue("syncTimestamp").isEmpty());
        QCOMPARE(ids(key).first(), QStringLiteral("msg-p-b64"));
        QCOMPARE(store().getMsgList(key).first().msgData, QStringLiteral("aGVsbG8="));
        QCOMPARE(ids(key).last(), QStringLiteral("msg-p-17"));
        QCOMPARE(ids(key).size(), 10);

        // Nothing newer: the refresh asks from the newest listed message's time.
        QCOMPARE(await(store().refreshCloudMsgList(key)).msg, QStringLiteral("没有更新消息了"));
        QCOMPARE(cloud().last("/app-api/kvr/msg-history/page").query.queryItemValue("syncTimestamp").toLongLong(),
                 m_clock - ImMsgProvider::kSyncOverlapMs);

        // No older local rows: load-more asks the cloud from the oldest held row.
        const qint64 oldestHeld = store().getMsgList(key).last().timestamp->toMSecsSinceEpoch();
        QCOMPARE(await(store().loadMoreCloudMsgList(key)).msg, QStringLiteral("同步了9条消息"));
        QCOMPARE(cloud().last("/app-api/kvr/msg-history/page").query.queryItemValue("syncTimestamp").toLongLong(),
                 oldestHeld + 1);
        QCOMPARE(ids(key).size(), 19);
        QCOMPARE(ids(key).last(), QStringLiteral("msg-p-8"));

        // Back to the newest page: the next load-more finds older rows in the
        // database and leaves the cloud alone.
        QCOMPARE(await(store().loadLocalMsgList(key, true, user())), 10);
        cloud().clearRequests();
        const Resp local = await(store().loadMoreCloudMsgList(key));
        QCOMPARE(local.msg, QStringLiteral("成功加载到9条本地数据"));
        QVERIFY(cloud().requests().isEmpty());
        QCOMPARE(await(store().loadMoreCloudMsgList(key)).msg, QStringLiteral("同步了7条消息"));
        QCOMPARE(ids(key).size(), 26);
        QCOMPARE(ids(key).last(), QStringLiteral("msg-p-1"));
        const QStringList all = ids(key);
        QCOMPARE(QSet<QString>(all.begin(), all.end()).size(), 26);
        // The history has ended: a page adds nothing.
        QCOMPARE(await(store().loadOlderPage(key)), 0);
    }

    // A sync leaves no gap in the cloud's history: more than a page since
    // the last sync come page by page down to it, this device's own newer
    // texts hide nothing older, and a page that fails leaves the mark where
    // it was, so the next sync fills the rest.
    void syncClosesTheGap()
    {
        const QString key = freshKey();
        const auto stored = [&](const QString &msgId) { return this->stored(msgId).has_value(); };
        // Read when empty: everything after is new.
        QCOMPARE(await(store().refreshCloudMsgList(key)).msg, QStringLiteral("没有更新消息了"));
        for (int i = 1; i <= 23; ++i)
            addText(key, QStringLiteral("gap-msg-%1").arg(i), QStringLiteral("gap %1").arg(i), tick());
        cloud().clearRequests();
        QCOMPARE(await(store().refreshCloudMsgList(key)).msg, QStringLiteral("同步了23条消息"));
        for (int i = 1; i <= 23; ++i)
            QVERIFY2(stored(QStringLiteral("gap-msg-%1").arg(i)), qPrintable(QString::number(i)));
        QCOMPARE(ids(key).size(), 10);
        QCOMPARE(ids(key).first(), QStringLiteral("gap-msg-23"));
        // Page by page: newest first, then older ones from where each page ended.
        QStringList asked;
        for (const FakeCloud::Request &r : cloud().requests())
            if (r.path == "/app-api/kvr/msg-history/page")
                asked << r.query.queryItemValue("loadNewest");
        QCOMPARE(asked, (QStringList{"true", "false", "false"}));

        // Another device's text, then twelve of this device's own newer ones
        // (sent from here): the sync still brings the other's.
        addText(key, QStringLiteral("gap-other"), QStringLiteral("other device"), tick());
        for (int i = 1; i <= 12; ++i) {
            const CloudMsgData mine{QStringLiteral("gap-own-%1").arg(i),
                                    0,
                                    0,
                                    QStringLiteral("own %1").arg(i),
                                    QDateTime::fromMSecsSinceEpoch(tick()),
                                    own(),
                                    QStringLiteral("all"),
                                    key};
            await(store().saveMsg(user(), mine, true, 1));
            cloud().content().addRawMessage(user(), element(mine.msgId, key, own(), 0, mine.msgData.toUtf8()),
                                            mine.timestamp.toMSecsSinceEpoch());
        }
        QCOMPARE(await(store().refreshCloudMsgList(key)).msg, QStringLiteral("同步了1条消息"));
        QVERIFY(stored(QStringLiteral("gap-other")));

        // The first older page fails: what came is kept, the rest comes next time.
        for (int i = 1; i <= 15; ++i)
            addText(key, QStringLiteral("late-msg-%1").arg(i), QStringLiteral("late %1").arg(i), tick());
        cloud().failNext(FakeCloud::Fault::http500, "/app-api/kvr/msg-history/page", {"loadNewest", "false"});
        QCOMPARE(await(store().refreshCloudMsgList(key)).code, -1);
        QVERIFY(stored(QStringLiteral("late-msg-15")));
        QVERIFY(!stored(QStringLiteral("late-msg-1")));
        QCOMPARE(await(store().refreshCloudMsgList(key)).msg, QStringLiteral("同步了5条消息"));
        for (int i = 1; i <= 15; ++i)
            QVERIFY2(stored(QStringLiteral("late-msg-%1").arg(i)), qPrintable(QString::number(i)));
    }

    // Another device sends 30 texts 50 ms apart, two of them in one
    // millisecond: a device whose conversation is empty syncs and pages to
    // the end of the history and holds every one, each at the cloud's
    // time, newest first with one millisecond as the cloud lists them; read
    // again from the database (as after a restart) they come back whole and
    // in that order.
    void textsOfOneSecondAreAllPagedInOrder()
    {
        const QString key = freshKey();
        // Away from a whole second, so that most share their second.
        const qint64 base = (m_clock / 1000 + 5) * 1000 + 730;
        m_clock = base + 60000;
        QStringList newestFirst;
        for (int i = 1; i <= 30; ++i) {
            const QString id = QStringLiteral("burst-%1").arg(i, 2, 10, QLatin1Char('0'));
            // The 20th shares the 21st's millisecond, where the first page
            // ends; the cloud lists the 20th first, as it came first.
            const qint64 at = base + (i == 20 ? 21 : i) * 50;
            addText(key, id, QStringLiteral("h-%1").arg(i, 2, 10, QLatin1Char('0')), at);
            if (i == 21)
                newestFirst.insert(1, id);
            else
                newestFirst.prepend(id);
        }

        await(store().refreshCloudMsgList(key));
        QCOMPARE(ids(key).size(), 10);
        for (int page = 0; page < 10 && await(store().loadOlderPage(key)) > 0; ++page) {}
        QCOMPARE(ids(key), newestFirst);
        for (const auto &row : store().getMsgList(key)) {
            const int i = row.msgId->mid(6).toInt();
            const qint64 at = base + (i == 20 ? 21 : i) * 50;
            QCOMPARE(row.timestamp->toMSecsSinceEpoch(), at);
            QCOMPARE(stored(*row.msgId)->timestamp.toMSecsSinceEpoch(), at);
        }

        // As after a restart: the stored pages, newest first.
        QCOMPARE(await(store().loadLocalMsgList(key, true, user())), 10);
        while (await(store().loadLocalMsgList(key, false, user())) > 0) {}
        QCOMPARE(ids(key), newestFirst);
    }

    // A device synced three texts; then another device sent five, then N
    // texts in one millisecond, the newest. The sync asks each page once:
    // the newest since its mark, the page of the block again as large as
    // the cloud takes, and, where even that lists the block only (a block),
    // the page below the block's millisecond, which reaches the mark. Every
    // message the cloud lists is stored, the mark moves to the block, and
    // the block is known with how many of it the cloud does not list. The
    // next syncs ask two pages each, the same two. No request breaks the
    // history page's contract (a page of 100 is the one size declared
    // beside 10).
    void aSyncGoesOnBelowABlock_data()
    {
        QTest::addColumn<int>("block");
        QTest::addColumn<int>("most");   // the most the cloud lists (0: as many as asked)
        QTest::addColumn<int>("hidden"); // -1: no block
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("next");
        const QStringList passed{"since/10/true", "T+1/100/false"};
        const QStringList below{"since/10/true", "T+1/100/false", "T/10/false"};
        const QStringList known{"since/10/true", "T/10/false"};
        QTest::newRow("12: the larger page passes it") << 12 << 0 << -1 << passed << passed;
        QTest::newRow("100: nothing hidden") << 100 << 0 << 0 << below << known;
        QTest::newRow("104: 4 hidden") << 104 << 0 << 4 << below << known;
        QTest::newRow("12, the cloud lists at most 10: 2 hidden") << 12 << 10 << 2 << below << known;
    }
    void aSyncGoesOnBelowABlock()
    {
        QFETCH(int, block);
        QFETCH(int, most);
        QFETCH(int, hidden);
        const auto uncapped = qScopeGuard([&] { cloud().content().setMaxPageSize(std::nullopt); });
        const QString key = freshKey();
        const QString tag = QString::number(block) + QLatin1Char('-') + QString::number(most);
        for (int i = 1; i <= 3; ++i)
            addText(key, QStringLiteral("below-%1-old-%2").arg(tag).arg(i), QStringLiteral("旧话"), tick());
        await(store().refreshCloudMsgList(key));
        const auto mark = [&] { return m_f->c().read(persistenceProvider)->getCloudSyncMark(user(), key); };
        QVERIFY(mark());

        QStringList listed;
        for (int i = 1; i <= 5; ++i) {
            listed << QStringLiteral("below-%1-between-%2").arg(tag).arg(i);
            addText(key, listed.last(), QStringLiteral("中间的话"), tick());
        }
        const qint64 at = tick();
        QStringList unlisted;
        for (int i = 1; i <= block; ++i) {
            // The cloud lists the first of them (as they came), up to its page.
            const QString id = QStringLiteral("below-%1-same-%2").arg(tag).arg(i, 3, 10, QLatin1Char('0'));
            (i <= block - std::max(hidden, 0) ? listed : unlisted) << id;
            addText(key, id, QStringLiteral("同一毫秒"), at);
        }
        if (most > 0)
            cloud().content().setMaxPageSize(most);
        // The pages asked, as "<syncTimestamp>/<pageSize>/<loadNewest>" with
        // the times named.
        const auto asked = [&](qint64 since) {
            QStringList pages;
            for (const FakeCloud::Request &r : cloud().requests()) {
                if (r.path != QLatin1String("/app-api/kvr/msg-history/page") ||
                    r.query.queryItemValue("chatSearchKey") != key)
                    continue;
                const qint64 from = r.query.queryItemValue("syncTimestamp").toLongLong();
                const QString named = from == since ? QStringLiteral("since")
                    : from == at + 1                ? QStringLiteral("T+1")
                    : from == at                    ? QStringLiteral("T")
                                                    : QString::number(from - at);
                pages << named + QLatin1Char('/') + r.query.queryItemValue("pageSize") + QLatin1Char('/') +
                        r.query.queryItemValue("loadNewest");
            }
            return pages;
        };

        QFETCH(QStringList, first);
        const qint64 since = *mark() - ImMsgProvider::kSyncOverlapMs;
        cloud().clearRequests();
        QCOMPARE(await(store().refreshCloudMsgList(key)).code, 0);
        for (const QString &id : std::as_const(listed))
            QVERIFY2(stored(id), qPrintable(id));
        for (const QString &id : std::as_const(unlisted))
            QVERIFY2(!stored(id), qPrintable(id));
        QCOMPARE(asked(since), first);
        QVERIFY(mark() == std::optional(at));
        const auto blocks = store().hiddenBlocks(key);
        const QMap<qint64, qint64> hiding = hidden > 0 ? QMap<qint64, qint64>{{at, hidden}} : QMap<qint64, qint64>();
        QCOMPARE(blocks, hiding);
        if (hidden > 0)
            QVERIFY(m_f->logged(QStringLiteral("out of reach")));

        QFETCH(QStringList, next);
        for (int round = 0; round < 2; ++round) {
            cloud().clearRequests();
            QCOMPARE(await(store().refreshCloudMsgList(key)).msg, QStringLiteral("没有更新消息了"));
            QCOMPARE(asked(at - ImMsgProvider::kSyncOverlapMs), next);
        }
        QCOMPARE(cloud().problemsSeen(), QStringList());
    }

    // Twelve texts synced, then one stamped 15 s before the newest (late,
    // or from a clock behind): the next sync pages through its whole
    // overlap, past the page of texts it knows, and stores it.
    void aLateTextInTheOverlapIsStored()
    {
        const QString key = freshKey();
        QList<qint64> times;
        for (int i = 1; i <= 12; ++i) {
            times << tick();
            addText(key, QStringLiteral("overlap-%1").arg(i), QStringLiteral("准时的话"), times.last());
        }
        await(store().refreshCloudMsgList(key));
        while (await(store().loadOlderPage(key)) > 0) {}
        QVERIFY(stored(QStringLiteral("overlap-1")));
        const qint64 newest = times.last();
        addText(key, QStringLiteral("overlap-late"), QStringLiteral("晚到的话"), newest - 15000);
        cloud().clearRequests();
        QCOMPARE(await(store().refreshCloudMsgList(key)).msg, QStringLiteral("同步了1条消息"));
        QVERIFY(stored(QStringLiteral("overlap-late")));
        // The newest page since the mark, less the overlap, then the next
        // older one, from just after the oldest the first listed.
        QCOMPARE(pageRequests(key),
                 (QStringList{QStringLiteral("chatSearchKey=%1&syncTimestamp=%2&pageSize=10&loadNewest=true")
                                  .arg(key)
                                  .arg(newest - ImMsgProvider::kSyncOverlapMs),
                              QStringLiteral("chatSearchKey=%1&syncTimestamp=%2&pageSize=10&loadNewest=false")
                                  .arg(key)
                                  .arg(times.at(2) + 1)}));
        QCOMPARE(cloud().problemsSeen(), QStringList());
    }

    // A device with an empty conversation pages a history of older texts,
    // then a run of texts in one millisecond, then newer ones, each second
    // apart; ids are out of the order they were sent in. It holds every text
    // the cloud lists, in the order every device shows (by time, and in one
    // millisecond as the cloud lists them), and asks nothing twice in a
    // row; read again from the database, as after a restart, the order
    // holds. Only above a block that hides messages does the conversation
    // say so, with how many, above the oldest held message of the block.
    void aFreshDevicePagesPastBlocks_data()
    {
        QTest::addColumn<int>("older");
        QTest::addColumn<int>("block");
        QTest::addColumn<int>("newer");
        QTest::addColumn<int>("most");
        QTest::addColumn<int>("hidden");
        QTest::newRow("12 of one millisecond, the whole history") << 0 << 12 << 0 << 0 << 0;
        QTest::newRow("12 of one millisecond among others") << 104 << 12 << 20 << 0 << 0;
        QTest::newRow("12, the cloud lists at most 10") << 104 << 12 << 20 << 10 << 2;
        QTest::newRow("a block of 100") << 104 << 100 << 20 << 0 << 0;
        QTest::newRow("a block of 110") << 104 << 110 << 20 << 0 << 10;
    }
    void aFreshDevicePagesPastBlocks()
    {
        QFETCH(int, older);
        QFETCH(int, block);
        QFETCH(int, newer);
        QFETCH(int, most);
        QFETCH(int, hidden);
        const auto uncapped = qScopeGuard([&] { cloud().content().setMaxPageSize(std::nullopt); });
        Device other;
        other.did = QUuid::createUuid().toString(QUuid::WithoutBraces);
        FileHelperConversation page(m_f->c());
        page.setDevice(other);
        const QString key = page.chatSearchKey();
        CloudChatModel model(m_f->c());
        model.setChatSearchKey(key);
        struct Sent {
            QString id;
            qint64 at = 0;
            int order = 0; // among those of its millisecond, as the cloud lists them
        };
        QList<Sent> sent;
        const int total = older + block + newer;
        const qint64 blockAt = m_clock + (older + 1) * 1000 + 500;
        for (int i = 1; i <= total; ++i) {
            const bool inBlock = i > older && i <= older + block;
            const qint64 at = inBlock ? blockAt : m_clock + i * 1000;
            // Ids out of the order they were sent in.
            const QString id = QStringLiteral("fresh-%1-%2-%3")
                                   .arg(QTest::currentDataTag())
                                   .arg((i * 37) % 241, 3, 10, QLatin1Char('0'));
            addText(key, id, QStringLiteral("第%1句").arg(i), at);
            // The cloud lists what it cannot list whole from its first.
            if (!inBlock || i - older <= block - hidden)
                sent.append({id, at, inBlock ? i - older : 0});
        }
        m_clock += (total + 100) * 1000;
        std::sort(sent.begin(), sent.end(),
                  [](const Sent &a, const Sent &b) { return a.at != b.at ? a.at > b.at : a.order < b.order; });
        QStringList order;
        for (const Sent &s : std::as_const(sent))
            order << s.id;
        if (most > 0)
            cloud().content().setMaxPageSize(most);

        cloud().clearRequests();
        await(store().refreshCloudMsgList(key));
        for (int notch = 0; notch < 60 && await(store().loadOlderPage(key)) > 0; ++notch) {}
        QVERIFY(noneRepeated(pageRequests(key)));
        QCOMPARE(ids(key), order);
        // The note, only above a block that hides messages.
        QStringList notes;
        for (int row = 0; row < model.count(); ++row) {
            const QString note = model.data(model.index(row), CloudChatModel::HiddenNoteRole).toString();
            if (!note.isEmpty())
                notes << model.data(model.index(row), CloudChatModel::MsgIdRole).toString() + QLatin1Char(' ') + note;
        }
        if (hidden == 0) {
            QCOMPARE(notes, QStringList());
        } else {
            const qsizetype oldestOfBlock = order.size() - older - 1;
            QCOMPARE(notes,
                     QStringList{
                         order.at(oldestOfBlock) + QLatin1Char(' ') +
                         QStringLiteral("云端在下面这一毫秒还有%1条消息，但无法列出，本设备读取不到它们").arg(hidden)});
        }
        // Paged to the end, further notches ask nothing.
        const qsizetype asked = pageRequests(key).size();
        for (int notch = 0; notch < 3; ++notch)
            QCOMPARE(await(store().loadOlderPage(key)), 0);
        QCOMPARE(pageRequests(key).size(), asked);

        // As after a restart: the stored pages, in the same order, the note
        // above the same row.
        store().forgetAll();
        QCOMPARE(await(store().loadLocalMsgList(key, true, user())), std::min<int>(10, order.size()));
        while (await(store().loadLocalMsgList(key, false, user())) > 0) {}
        QCOMPARE(ids(key), order);
        qsizetype noted = 0;
        for (int row = 0; row < model.count(); ++row)
            noted += !model.data(model.index(row), CloudChatModel::HiddenNoteRole).toString().isEmpty();
        QCOMPARE(noted, hidden == 0 ? 0 : 1);
        QCOMPARE(cloud().problemsSeen(), QStringList());
    }

    // A history an older build kept to the second, as its upgrade leaves it:
    // the texts of one second show in message-id order, unlike on every
    // other device. The next sync gives each row the cloud's millisecond,
    // those it lists again and older ones alike; the conversation then
    // shows, and reads back as after a restart, in the cloud's order, with
    // a new text of the same second in its place among them.
    void anUpgradedHistoryTakesTheCloudsTimes()
    {
        const QString key = freshKey();
        // Two seconds ten minutes apart, six texts in each, ids out of order.
        const qint64 first = (m_clock / 1000 + 5) * 1000;
        const qint64 second = first + 600 * 1000;
        m_clock = second + 60000;
        QList<QPair<qint64, QString>> sent;
        const QString scramble = QStringLiteral("mfkazqbxrcyd");
        for (int i = 0; i < 12; ++i) {
            sent.append(
                {(i < 6 ? first : second) + 80 + (i % 6) * 150, QStringLiteral("upgraded-%1").arg(scramble.at(i))});
            addText(key, sent.last().second, QStringLiteral("第%1句").arg(i), sent.last().first);
        }
        await(store().refreshCloudMsgList(key));
        while (await(store().loadOlderPage(key)) > 0) {}
        // As an older build kept them, and the upgrade converted them.
        QCOMPARE(await(DatabaseHolder::get().run<int>([key](SqlConnection &db) {
                     return db.execute(QStringLiteral("UPDATE local_msg_data_tb SET timestamp = timestamp / 1000 * "
                                                      "1000, whole_second = 1 WHERE chat_search_key = ?"),
                                       {key});
                 })),
                 12);
        const auto shown = [&] {
            await(store().loadLocalMsgList(key, true, user()));
            while (await(store().loadLocalMsgList(key, false, user())) > 0) {}
            return ids(key);
        };
        const auto cloudOrder = [&] {
            std::sort(sent.begin(), sent.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
            QStringList order;
            for (const auto &[at, id] : std::as_const(sent))
                order << id;
            return order;
        };
        QVERIFY(shown() != cloudOrder());

        // A text of the newer second not synced yet.
        sent.append({second + 80 + 2 * 150 + 10, QStringLiteral("upgraded-late")});
        addText(key, sent.last().second, QStringLiteral("晚到的"), sent.last().first);
        await(store().refreshCloudMsgList(key));
        QCOMPARE(ids(key), cloudOrder().mid(0, ids(key).size()));
        QCOMPARE(shown(), cloudOrder());
        QStringList all;
        for (const auto &[at, id] : std::as_const(sent)) {
            QCOMPARE(stored(id)->timestamp.toMSecsSinceEpoch(), at);
            all << id;
        }
        const auto places = await(LocalMsgDao(DatabaseHolder::get()).getStoredPlaces(all));
        QVERIFY(std::all_of(places.cbegin(), places.cend(), [](const auto &p) { return p.time.has_value(); }));
    }

    // Once the cloud is seen to hold nothing older, paging at the top asks
    // it nothing more until something new may reach further back: a sync, a
    // message new to the conversation.
    void anEndedHistoryIsAskedAgainOnlyAfterSomethingNew_data()
    {
        QTest::addColumn<QString>("between");
        QTest::addColumn<int>("asked");
        QTest::newRow("nothing") << "nothing" << 0;
        QTest::newRow("a sync") << "sync" << 1;
        QTest::newRow("a new message") << "message" << 1;
    }
    void anEndedHistoryIsAskedAgainOnlyAfterSomethingNew()
    {
        QFETCH(QString, between);
        QFETCH(int, asked);
        const QString key = freshKey();
        for (int i = 1; i <= 3; ++i)
            addText(key, QStringLiteral("ended-%1-%2").arg(between).arg(i), QStringLiteral("旧话"), tick());
        await(store().refreshCloudMsgList(key));
        QVERIFY(store().historyEnded(key));
        const auto olderPages = [&] {
            return std::count_if(cloud().requests().cbegin(), cloud().requests().cend(), [&](const auto &r) {
                return r.path == QLatin1String("/app-api/kvr/msg-history/page") &&
                    r.query.queryItemValue("chatSearchKey") == key &&
                    r.query.queryItemValue("loadNewest") == QLatin1String("false");
            });
        };
        cloud().clearRequests();
        for (int notch = 0; notch < 5; ++notch)
            QCOMPARE(await(store().loadOlderPage(key)), 0);
        QCOMPARE(olderPages(), 0);

        if (between == QLatin1String("sync")) {
            await(store().refreshCloudMsgList(key));
        } else if (between == QLatin1String("message")) {
            await(store().saveMsg(user(),
                                  CloudMsgData{QStringLiteral("ended-new-") + QUuid::createUuid().toString(), 0, 0,
                                               QStringLiteral("新话"), QDateTime::fromMSecsSinceEpoch(tick()), own(),
                                               kPeer, key},
                                  true, 1));
        }
        for (int notch = 0; notch < 5; ++notch)
            QCOMPARE(await(store().loadOlderPage(key)), 0);
        QCOMPARE(olderPages(), asked);
    }

    // Fetching the roster brings the conversation with each listed device up
    // to date, one after the other; the all-devices conversation is left alone.
    void rosterFetchSyncsOwnConversations()
    {
        const QString a = "sp_roster_a_" + QUuid::createUuid().toString(QUuid::Id128);
        const QString b = "sp_roster_b_" + QUuid::createUuid().toString(QUuid::Id128);
        for (const QString &did : {a, b})
            cloud().addDevice(
                CloudDevice{0, "u-" + did, did, "-", "2.1", 0, true, "FP", "phone", "Pixel", "mobile", "-", user()});
        const QString keyA = ImUtils::generateConversationKey(own(), a);
        const QString keyB = ImUtils::generateConversationKey(b, own());
        addText(keyA, "roster-a-1", "to a", tick());
        addText(keyB, "roster-b-1", "to b 1", tick());
        addText(keyB, "roster-b-2", "to b 2", tick());
        addText("all", "roster-all", "to everyone", tick());
        cloud().clearRequests();

        await(m_f->c().read(cloudDeviceProvider).fetchUserDevices());
        QCOMPARE(ids(keyA), QStringList{"roster-a-1"});
        QCOMPARE(ids(keyB), (QStringList{"roster-b-2", "roster-b-1"}));
        QCOMPARE(stored("roster-b-1")->status, 1);
        QVERIFY(!ids("all").contains("roster-all"));
        QStringList asked;
        for (const auto &r : cloud().requests())
            if (r.path == "/app-api/kvr/msg-history/page")
                asked << r.query.queryItemValue("chatSearchKey");
        // Other devices of earlier tests may be listed too; these two come in roster order.
        QVERIFY(!asked.contains("all"));
        QVERIFY(asked.indexOf(keyA) >= 0 && asked.indexOf(keyA) < asked.indexOf(keyB));

        // The next fetch asks from the newest held row and stores nothing twice.
        addText(keyA, "roster-a-2", "to a again", tick());
        await(m_f->c().read(cloudDeviceProvider).fetchUserDevices());
        QCOMPARE(ids(keyA), (QStringList{"roster-a-2", "roster-a-1"}));
        QCOMPARE(ids(keyB).size(), 2);
    }

    // A push only names the conversation; the store fetches it without
    // downloading anything by itself.
    void pushSyncsWithoutDownload()
    {
        const QString key = freshKey();
        m_f->c().read(imFileMsgProvider).setAutoDownloadLimit([] { return qint64(1) << 40; });
        const QJsonObject files{{"files",
                                 QJsonArray{QJsonObject{{"fileId", "file-push"},
                                                        {"msgId", "m-push-files"},
                                                        {"fileName", "a.bin"},
                                                        {"fileType", 400},
                                                        {"fileSize", 10},
                                                        {"noWait", true},
                                                        {"maxDownloadTimes", 10},
                                                        {"isUpload", true},
                                                        {"getUrl", "http://127.0.0.1:9/x"},
                                                        {"putUrl", QJsonValue()},
                                                        {"fileLocalPath", "/elsewhere/a.bin"}}}}};
        cloud().content().addRawMessage(
            user(), element("m-push-files", key, kPeer, 1, QJsonDocument(files).toJson(QJsonDocument::Compact)),
            tick());
        addText(key, "m-push-text", "pushed", tick());

        const CloudMsgData push{"m-push-text", 0, 0, "", QDateTime::currentDateTime(), kPeer, own(), key};
        m_im->pushCustom(QJsonDocument(toJson(push)).toJson(QJsonDocument::Compact));
        QTRY_COMPARE(ids(key), (QStringList{"m-push-text", "m-push-files"}));
        QCOMPARE(store().getFirstMsgInfo(key), QStringLiteral("pushed"));

        const auto row = m_f->c().read(imFileMsgProvider).getFileMsg("file-push");
        QVERIFY(row);
        QCOMPARE(row->fileHandleState, std::optional<int>(4));
        QCOMPARE(row->fileHandleMsg, QStringLiteral("请手动点击下载"));
        QCOMPARE(row->isUpload, false);
        // The sender's path is replaced by the receive folder.
        QVERIFY(!row->fileLocalPath->startsWith("/elsewhere"));
        QVERIFY(row->fileLocalPath->endsWith("/a.bin"));
        m_f->c().read(imFileMsgProvider).setAutoDownloadLimit([] { return qint64(0); });
    }

    // What is received from this very device: texts are stored, files are not;
    // a message stored twice leaves one row; an unsafe file name never
    // leaves the receive folder.
    void receiving()
    {
        const QString key = freshKey();
        const auto body = [](const QString &fileId, const QString &name) {
            MsgFileData f{
                fileId, "msg-of-files", name, 400, 5, true, 10, true, QStringLiteral("http://127.0.0.1:9/g"), {}, {}};
            return FileMsgReqBody{{f}};
        };
        const auto msg = [&](const QString &id, int type, const QString &sender, const QString &data) {
            return CloudMsgData{id, type, 0, data, QDateTime::fromMSecsSinceEpoch(tick()), sender, "all", key};
        };
        await(store().handleReceiveMsg(
            msg("r-own-file", 1, own(), QString::fromUtf8(toJsonText(body("file-own", "x.txt")))), true, true, user()));
        QVERIFY(!stored("r-own-file"));
        QVERIFY(!m_f->c().read(imFileMsgProvider).getFileMsg("file-own"));

        await(store().handleReceiveMsg(msg("r-own-text", 0, own(), "mine"), true, true, user()));
        QCOMPARE(stored("r-own-text")->status, 1);
        await(store().handleReceiveMsg(msg("r-own-text", 0, own(), "mine"), true, true, user()));
        QCOMPARE(ids(key), QStringList{"r-own-text"});

        await(store().handleReceiveMsg(
            msg("r-evil", 1, kPeer, QString::fromUtf8(toJsonText(body("file-evil", "../../evil")))), true, true,
            user()));
        const auto evil = m_f->c().read(imFileMsgProvider).getFileMsg("file-evil");
        QVERIFY(evil);
        QCOMPARE(evil->fileHandleState, std::optional<int>(3));
        QCOMPARE(evil->fileHandleMsg, ImFileMsgProvider::unsafeNameText());
        QCOMPARE(store().getFirstMsgInfo(key), QStringLiteral("下载1个文件"));

        // Saving a held message again changes its status where it stands.
        await(store().saveMsg(user(), msg("r-own-text", 0, own(), "mine"), true, -1));
        QCOMPARE(ids(key), (QStringList{"r-evil", "r-own-text"}));
        QCOMPARE(store().getMsgList(key).last().status, -1);
    }

    void deleting()
    {
        const QString key = freshKey();
        const CloudMsgData msg{"del-msg-1", 0, 0, "bye", QDateTime::fromMSecsSinceEpoch(tick()), kPeer, own(), key};
        cloud().content().addRawMessage(user(), element("del-msg-1", key, kPeer, 0, "bye"), m_clock);
        // Only in the database (not held): still deleted, with its file rows.
        await(LocalMsgDao(DatabaseHolder::get()).saveCloudMsg(user(), msg, 1));
        await(LocalFileMsgDao(DatabaseHolder::get())
                  .saveLocalFileMsg(LocalFileMsgTbCompanion::insert("del-file-1", "del-msg-1", "a", 400, 1, false, "",
                                                                    "/x", false, 0, "")));

        cloud().failNext(FakeCloud::Fault::http500, "/app-api/kvr/msg-history/delete");
        QVERIFY(!await(store().deleteMsg(true, "del-msg-1")));
        QVERIFY(toast().startsWith(QStringLiteral("删除失败：")));
        QVERIFY(stored("del-msg-1"));

        QVERIFY(await(store().deleteMsg(true, "del-msg-1")));
        QCOMPARE(toast(), QStringLiteral("删除成功！"));
        QVERIFY(!stored("del-msg-1"));
        QVERIFY(!await(LocalFileMsgDao(DatabaseHolder::get()).getByFileId("del-file-1")));
        const auto kept = cloud().content().messages(user());
        QVERIFY(std::none_of(kept.begin(), kept.end(),
                             [](const QJsonObject &m) { return m.value("msgId") == "del-msg-1"; }));
    }

    void preview_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("preview");
        const auto files = [](std::optional<bool> upload, int n) {
            FileMsgReqBody body;
            for (int i = 0; i < n; ++i)
                body.files.append(MsgFileData{QString::number(i), "m", "n", 400, 1, false, 0, upload, {}, {}, {}});
            return QString::fromUtf8(toJsonText(body));
        };
        QTest::newRow("sent") << files(true, 3) << QStringLiteral("上传3个文件");
        QTest::newRow("unset counts as sent") << files(std::nullopt, 1) << QStringLiteral("上传1个文件");
        QTest::newRow("received") << files(false, 2) << QStringLiteral("下载2个文件");
        QTest::newRow("unreadable") << QStringLiteral("{") << QString();
    }
    void preview()
    {
        QFETCH(QString, data);
        QFETCH(QString, preview);
        const QString key = freshKey();
        QVERIFY(!store().getFirstMsgInfo(key));
        await(store().saveMsg(
            user(),
            CloudMsgData{QUuid::createUuid().toString(), 1, 0, data, QDateTime::currentDateTime(), own(), kPeer, key},
            true, 1));
        QCOMPARE(store().getFirstMsgInfo(key), preview);
    }

    // A local-network transfer between own devices, copied into the history.
    void localNetworkCopy()
    {
        const QString msgId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        FileDto dto{"lan-f1", "photo.jpg", 1234, FileType::image, {}, {}, {}, false};
        const QList<MsgFileData> records{lanFileRecord(msgId, dto, false, QStringLiteral("/in/photo.jpg")),
                                         lanFileRecord(msgId, FileDto{"lan-f2", "skipped.bin", 5}, false, {})};
        QCOMPARE(records.first().fileType, 10);
        QCOMPARE(records.first().maxDownloadTimes, 1);
        await(copyFilesToCloudHistory(m_f->c(), msgId, records, kPeer, own()));

        const QString key = ImUtils::generateConversationKey(kPeer, own());
        const auto row = store().getMsg(key, msgId);
        QVERIFY(row);
        QCOMPARE(row->sourceType, 1);
        QCOMPARE(row->status, 1);
        QCOMPARE(store().getFirstMsgInfo(key), QStringLiteral("下载2个文件"));
        QCOMPARE(stored(msgId)->sourceType, 1);
        const auto file = m_f->c().read(imFileMsgProvider).getFileMsg("lan-f1");
        QCOMPARE(file->fileHandleState, std::optional<int>(2));
        QCOMPARE(file->percent, 1.0);
        QCOMPARE(file->fileHandleMsg, QString());
        QCOMPARE(file->fileLocalPath, QStringLiteral("/in/photo.jpg"));
        // Without a path the row gets one of the file helper's cache.
        QVERIFY(m_f->c().read(imFileMsgProvider).getFileMsg("lan-f2")->fileLocalPath->contains("file_helper"));
    }

    // A text from a peer on the local network is copied into the account's
    // conversation with it only when its sender is proven to be the peer:
    // one under the peer's id from elsewhere stays in the local conversation.
    void aLanTextIsCopiedOnlyFromItsProvenSender()
    {
        auto &server = m_f->c().read(serverProvider);
        const auto started = await(server.startServer(QStringLiteral("Host"), false, 0));
        QVERIFY(started);
        auto &nearby = m_f->c().read(nearbyDevicesProvider);
        Device peer;
        peer.did = kPeer;
        peer.alias = QStringLiteral("P");
        peer.version = QStringLiteral("2.0");
        peer.port = 9;
        peer.fingerprint = QStringLiteral("FP-P");
        const auto text = [&](const QString &data) {
            DirectMessageEntry entry = buildTextMessage(m_f->c().read(deviceFullInfoProvider).state(), peer, data);
            return QJsonDocument(toJson(entry)).toJson(QJsonDocument::Compact);
        };
        const QString url = test::localRouteUrl(started->port, ApiRoute::directMessage);
        // P is known elsewhere: a text under its id from here is not proven.
        peer.ip = QStringLiteral("127.0.0.2");
        await(nearby.registerDevice(peer));
        QCOMPARE(await(test::postAsSender(m_f->c(), url, text(QStringLiteral("not from P")))).status, 200);
        await(nearby.removeDevice(peer));
        peer.ip = QStringLiteral("127.0.0.1");
        await(nearby.registerDevice(peer));
        QCOMPARE(await(test::postAsSender(m_f->c(), url, text(QStringLiteral("from P")))).status, 200);

        const QString key = ImUtils::generateConversationKey(kPeer, own());
        const auto copied = [&] {
            QStringList texts;
            for (const auto &row : store().getMsgList(key))
                texts << row.msgData.value_or(QString());
            return texts;
        };
        QTRY_VERIFY(copied().contains(QStringLiteral("from P")));
        QVERIFY(!copied().contains(QStringLiteral("not from P")));
        await(nearby.removeDevice(peer));
        await(server.stopServer());
    }

    // The list model of a conversation follows the store and the file rows.
    void chatModel()
    {
        const QString key = freshKey();
        CloudChatModel model(m_f->c());
        model.setChatSearchKey(key);
        QCOMPARE(model.count(), 0);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        MsgFileData file{"model-file-1", "model-msg-files", "a.txt", 13, 3, true, 10, false, QString(), {}, {}};
        await(m_f->c().read(imFileMsgProvider).saveCorvaneFileMsg(file));
        await(
            store().saveMsg(user(),
                            CloudMsgData{"model-msg-files", 1, 1, QString::fromUtf8(toJsonText(FileMsgReqBody{{file}})),
                                         QDateTime::fromMSecsSinceEpoch(tick()), kPeer, own(), key},
                            true, 1));
        await(store().saveMsg(
            user(),
            CloudMsgData{"model-msg-text", 0, 0, "hi", QDateTime::fromMSecsSinceEpoch(tick()), own(), kPeer, key}, true,
            0));
        QCOMPARE(model.count(), 2);
        QCOMPARE(model.data(model.index(0), CloudChatModel::TextRole).toString(), QStringLiteral("hi"));
        QVERIFY(model.data(model.index(0), CloudChatModel::IsMineRole).toBool());
        QCOMPARE(model.data(model.index(0), CloudChatModel::StatusRole).toInt(), 0);
        auto fileOfRow = [&model] {
            const auto files = model.data(model.index(1), CloudChatModel::FilesRole).value<QList<CloudChatFile>>();
            return files.size() == 1 ? files.first() : CloudChatFile();
        };
        QCOMPARE(fileOfRow().fileId, QStringLiteral("model-file-1"));
        QVERIFY(fileOfRow().hasRow);
        QVERIFY(!fileOfRow().downloadable); // done

        // A transfer report changes only that row.
        await(m_f->c().read(imFileMsgProvider).setFileHandleData("model-file-1", 3, "broken"));
        QVERIFY(fileOfRow().downloadable); // failed
        QVERIFY(fileOfRow().statusText.endsWith(QStringLiteral("broken")));
        QVERIFY(!changed.isEmpty());
        QCOMPARE(changed.last().at(0).toModelIndex().row(), 1);

        // The record of a local-network exchange is deleted here only; a cloud
        // message goes to the cloud first (which refuses it here, so it stays).
        cloud().failNext(FakeCloud::Fault::http500, "/app-api/kvr/msg-history/delete");
        model.deleteMessage("model-msg-files");
        QTRY_COMPARE(model.count(), 1);
        QVERIFY(!stored("model-msg-files"));
        model.deleteMessage("model-msg-text");
        QTRY_VERIFY(toast().startsWith(QStringLiteral("删除失败：")));
        QCOMPARE(model.count(), 1);
        QVERIFY(stored("model-msg-text"));
    }

    // Syncs of one conversation asked for together take turns: the second
    // asks only for what is newer than the first brought, so no message is
    // taken for new twice (and no file downloaded twice).
    void syncsOfAConversationTakeTurns()
    {
        const QString key = freshKey();
        addText(key, "turns-1", "先到的话", tick());
        cloud().clearRequests();
        auto first = store().refreshCloudMsgList(key);
        auto second = store().refreshCloudMsgList(key, false);
        QCOMPARE(await(first).msg, QStringLiteral("同步了1条消息"));
        QCOMPARE(await(second).msg, QStringLiteral("没有更新消息了"));
        QStringList since;
        for (const FakeCloud::Request &r : cloud().requests())
            if (r.path == QLatin1String("/app-api/kvr/msg-history/page") &&
                r.query.queryItemValue("chatSearchKey") == key)
                since << r.query.queryItemValue("syncTimestamp");
        QCOMPARE(since.size(), 2);
        QVERIFY(since.first().isEmpty());
        QVERIFY(!since.last().isEmpty());
    }

    // Signing out forgets the account's conversations, previews and roster:
    // another account signing in on this device sees none of them, and its
    // first sync asks for its own history from the start.
    // What a file of a file message shows, for each transfer state and file.
    void fileEntryShows_data()
    {
        QTest::addColumn<int>("fileType");
        QTest::addColumn<bool>("upload");
        QTest::addColumn<bool>("hasRow");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("statusText");
        // showsProgress, waitsForUser, downloadable (a download only), missing, isMedia
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("thumbnail");

        QTest::newRow("no transfer row") << 10 << false << false << 0 << true << "文件不存在，可以下载重试"
                                         << "----m"
                                         << "image";
        QTest::newRow("file gone") << 11 << false << true << 2 << false << "gone"
                                   << "---xm"
                                   << "video";
        QTest::newRow("waiting upload") << 12 << true << true << 0 << true << "即将上传"
                                        << "-----"
                                        << "pdf";
        QTest::newRow("waiting download") << 13 << false << true << 0 << true << "即将下载"
                                          << "-----"
                                          << "text";
        QTest::newRow("running") << 14 << false << true << 1 << true << "gone"
                                 << "p----"
                                 << "apk";
        QTest::newRow("running, file gone") << 400 << false << true << 1 << false << "gone"
                                            << "---x-"
                                            << "other";
        QTest::newRow("uploaded") << 400 << true << true << 2 << true << "上传完成"
                                  << "-----"
                                  << "other";
        QTest::newRow("downloaded") << 7 << false << true << 2 << true << "下载完成"
                                    << "-----"
                                    << "other";
        QTest::newRow("upload failed") << 400 << true << true << 3 << true << "上传失败：gone"
                                       << "-----"
                                       << "other";
        QTest::newRow("download failed") << 400 << false << true << 3 << true << "下载失败：gone"
                                         << "--d--"
                                         << "other";
        QTest::newRow("waits for the user") << 400 << false << true << 4 << true << "请点击下载"
                                            << "-wd--"
                                            << "other";
        QTest::newRow("waits, file not here") << 400 << false << true << 4 << false << "gone"
                                              << "-wdx-"
                                              << "other";
        QTest::newRow("unknown state") << 400 << false << true << 9 << true << "gone"
                                       << "-----"
                                       << "other";
    }
    void fileEntryShows()
    {
        QFETCH(int, fileType);
        QFETCH(bool, upload);
        QFETCH(bool, hasRow);
        QFETCH(int, state);
        QFETCH(bool, exists);
        QFETCH(QString, statusText);
        QFETCH(QString, flags);
        QFETCH(QString, thumbnail);

        const MsgFileData file{"f", "m", "a", fileType, 3, false, 10, upload, {}, {}, {}};
        LocalFileMsgTbCompanion row;
        row.fileHandleState = std::optional<int>(state);
        row.fileHandleMsg = QStringLiteral("gone");
        const CloudChatFile e = cloudChatFileOf(file, hasRow ? &row : nullptr, QStringLiteral("in/a-2"), exists);
        // A received file is named as it was saved once it is.
        QCOMPARE(e.fileName, !upload && hasRow && state == 2 ? QStringLiteral("a-2") : QStringLiteral("a"));
        QCOMPARE(e.statusText, statusText);
        QString shown;
        shown += e.showsProgress ? 'p' : '-';
        shown += e.waitsForUser ? 'w' : '-';
        shown += e.downloadable ? 'd' : '-';
        shown += e.missing ? 'x' : '-';
        shown += e.isMedia ? 'm' : '-';
        QCOMPARE(shown, flags);
        QCOMPARE(e.thumbnailType, thumbnail);
        QCOMPARE(e.hasRow, hasRow);
    }

    void signingOutForgetsTheAccount()
    {
        addText("all", "first-account-all", "第一个账号的话", tick());
        await(store().refreshCloudMsgList("all"));
        QVERIFY(ids("all").contains("first-account-all"));
        QCOMPARE(store().getFirstMsgInfo("all"), QStringLiteral("第一个账号的话"));
        await(m_f->c().read(cloudDeviceProvider).fetchUserDevices());
        QVERIFY(!m_f->c().read(cloudDeviceProvider).state().isEmpty());

        await(m_f->c().read(userProvider).logout());
        QVERIFY(store().state().isEmpty());
        QCOMPARE(store().getFirstMsgInfo("all"), std::nullopt);
        QVERIFY(m_f->c().read(cloudDeviceProvider).state().isEmpty());

        cloud().addUser(QStringLiteral("13800000099"), QStringLiteral("pw-99"),
                        Account{QStringLiteral("另一个"), QString(), QStringLiteral("13800000099"), 0});
        QCOMPARE(await(KvrApi::login(QStringLiteral("13800000099"), QStringLiteral("pw-99"))).code, 0);
        test::drainCloudRequests(m_f->c());
        cloud().clearRequests();
        await(store().refreshCloudMsgList("all"));
        QVERIFY(cloud().last("/app-api/kvr/msg-history/page").query.queryItemValue("syncTimestamp").isEmpty());
        QVERIFY(!ids("all").contains("first-account-all"));
        QCOMPARE(store().getFirstMsgInfo("all"), std::nullopt);
    }

    void signedOutAsksNothing()
    {
        auto &session = m_f->c().read(userProvider);
        await(session.logout());
        cloud().clearRequests();
        QCOMPARE(await(store().refreshCloudMsgList("all")).msg, QStringLiteral("请先登录"));
        QCOMPARE(await(store().loadMoreCloudMsgList("all")).msg, QStringLiteral("请先登录"));
        QVERIFY(cloud().requests().isEmpty());

        // Signed out, local-network transfers are not copied.
        await(copyFilesToCloudHistory(m_f->c(), "lan-out", {}, kPeer, own()));
        QVERIFY(!stored("lan-out"));
    }
};

QTEST_MAIN(TestCloudConversation)
#include "test_cloud_conversation.moc"
