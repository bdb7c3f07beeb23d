// The file-helper conversation between two instances of one account on two
// test hosts that reach each other, with the fake cloud on a third host.
// Instance A is driven through its screens only: signed in through the
// sign-in page, it sends from the conversation with B; in the automatic
// mode the text goes over the local network, and with "广域网" chosen in
// "选择传输方式" it goes through the cloud, which B fetches with its sync
// button. Needs root and the ip tool; run it inside `unshare -n`.

#include "support/host_process.h"
#include "support/test_hosts.h"

#include "account_e2e.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QTest>

#include <memory>

using kvr::test::HostProcess;
using kvr::test::TestHosts;
using namespace kvr::test::e2e;

namespace {

const QString kAliasA = QStringLiteral("Alpha");
const QString kAliasB = QStringLiteral("Bravo");

} // namespace

class FileHelperE2ETest : public QObject, public PeerHosts {
    Q_OBJECT

    std::unique_ptr<HostProcess> m_cloud;
    std::unique_ptr<HostProcess> m_a;
    std::unique_ptr<HostProcess> m_b;
    QString m_cloudUrl;

    // "退出登录" on the profile page.
    static void signOut(HostProcess &peer)
    {
        PEER_OK(peer, QStringLiteral("click headerAvatar"));
        PEER_OK(peer, QStringLiteral("wait mineUserTap"));
        PEER_OK(peer, QStringLiteral("click mineUserTap"));
        PEER_OK(peer, QStringLiteral("wait userInfoSignOut"));
        PEER_OK(peer, QStringLiteral("click userInfoSignOut"));
        PEER_OK(peer, QStringLiteral("waitgone userInfoSignOut 15000"));
        QTRY_COMPARE(prop(peer, QStringLiteral("headerName"), QStringLiteral("text")),
                     QStringLiteral("未登录，点我登录"));
    }

    // What the peer's file manager lists, as "<tag> <name>" per shown row.
    static QStringList fileManagerRows(HostProcess &peer)
    {
        QStringList rows;
        for (const QString &tag : answerList(peer.command(QStringLiteral("names fileManagerRowTag_")))) {
            const QString index = tag.mid(QStringLiteral("fileManagerRowTag_").size());
            rows << prop(peer, tag, QStringLiteral("text")) + QLatin1Char(' ') +
                    prop(peer, QStringLiteral("fileManagerRowName_") + index, QStringLiteral("text"));
        }
        return rows;
    }

    // The peer shows the all-devices conversation, its row previewing `text`.
    static void showsAllDevices(HostProcess &peer, const QString &text)
    {
        QTRY_COMPARE(prop(peer, QStringLiteral("fileHelperTitle"), QStringLiteral("text")), QStringLiteral("全部设备"));
        PEER_OK(peer, QStringLiteral("waittext ") + text + QStringLiteral(" 10000"));
        QTRY_COMPARE(prop(peer, QStringLiteral("fileHelperRowPreview"), QStringLiteral("text")), text);
    }

    void cloudOk(const QString &command)
    {
        QVERIFY2(m_cloud->command(command).startsWith(QLatin1String("ok")), qPrintable(m_cloud->tail()));
    }

    // The shown message's files: name → the record of each.
    static QMap<QString, QJsonObject> filesOf(HostProcess &peer, const QString &msgId)
    {
        QMap<QString, QJsonObject> files;
        const QJsonValue value = answerValue(peer.command(QStringLiteral("prop imMessage_%1 files").arg(msgId)));
        for (const QJsonValue &file : value.toArray())
            files.insert(file.toObject().value(QStringLiteral("fileName")).toString(), file.toObject());
        return files;
    }

    // A sends the text; its message shows and settles in `status`, and says
    // it went by `road` ("局域网" or "广域网"). `id` gets the message's id.
    void sendFromA(const QString &text, const QString &status, const QString &road, QString &id)
    {
        typeAndSend(*m_a, text);
        PEER_OK(*m_a, QStringLiteral("waittext ") + text);
        id = messageId(*m_a, text);
        QVERIFY(!id.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(prop(*m_a, QStringLiteral("imMessage_") + id, QStringLiteral("status")), status,
                                  15000);
        QCOMPARE(prop(*m_a, QStringLiteral("imMessage_") + id, QStringLiteral("sourceText")), road);
    }

    // B ends and starts again over its home; still signed in.
    void restartB()
    {
        PEER_OK(*m_b, QStringLiteral("quit"));
        m_b.reset();
        m_b =
            startPeer(QStringLiteral("b"), kAliasB, {QStringLiteral("--cloud"), m_cloudUrl, QStringLiteral("--https")});
        QVERIFY2(m_b->waitFor(QStringLiteral("ready"), 20000).startsWith(QLatin1String("ready")),
                 qPrintable(m_b->tail()));
    }

public:
    FileHelperE2ETest() : PeerHosts(QStringLiteral("10.79.20")) {}

private slots:
    void initTestCase()
    {
        if (const QString reason = TestHosts::unavailableReason(); !reason.isEmpty())
            KVR_SKIP_MISSING_TOOL(reason);
        QVERIFY(foldersValid());
        QVERIFY(m_hosts.create({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
        startCloud(m_hosts, QStringLiteral("c"), home(QStringLiteral("c")), m_cloud, m_cloudUrl);
        if (QTest::currentTestFailed())
            return;

        // Over HTTPS: each proves its certificate to the other, which is what
        // makes it the account's device on the local network.
        startPeersOnHosts(m_a, kAliasA, m_b, kAliasB,
                          {QStringLiteral("--cloud"), m_cloudUrl, QStringLiteral("--https")});
        if (QTest::currentTestFailed())
            return;

        // One account on both; each refreshes its list to learn the other.
        signIn(*m_a);
        signIn(*m_b);
        PEER_OK(*m_a, QStringLiteral("click headerRefresh"));
        QTRY_VERIFY_WITH_TIMEOUT(rosterHolds(*m_a, kAliasB), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(rosterHolds(*m_b, kAliasA), 15000);
    }

    void cleanupTestCase()
    {
        m_a.reset();
        m_b.reset();
        m_cloud.reset();
    }

    // Both conversations open; A's text goes over the local network, kept on
    // both sides as a local-network record, without any sync on B.
    void autoSendsByLanWhenTheDeviceAnswers()
    {
        openConversation(*m_b, kAliasA);
        openConversation(*m_a, kAliasB);
        QCOMPARE(prop(*m_a, QStringLiteral("chatInputModeLabel"), QStringLiteral("text")),
                 QStringLiteral("传输方式：自动"));
        QTRY_COMPARE(prop(*m_a, QStringLiteral("chatInputLanPresence"), QStringLiteral("text")),
                     QStringLiteral("在线"));

        const QString text = QStringLiteral("局域网送达的一句");
        typeAndSend(*m_a, text);
        PEER_OK(*m_a, QStringLiteral("waittext ") + text);
        PEER_OK(*m_b, QStringLiteral("waittext ") + text + QStringLiteral(" 10000"));
        const QString sentId = messageId(*m_a, text);
        QVERIFY(!sentId.isEmpty());
        QTRY_COMPARE(prop(*m_a, QStringLiteral("imMessage_") + sentId, QStringLiteral("status")), QStringLiteral("1"));
        QCOMPARE(prop(*m_a, QStringLiteral("imMessage_") + sentId, QStringLiteral("sourceText")),
                 QStringLiteral("局域网"));
        // The text may show in the conversation's row before its message does.
        QString receivedId;
        QTRY_VERIFY_WITH_TIMEOUT(!(receivedId = messageId(*m_b, text)).isEmpty(), 10000);
        QCOMPARE(prop(*m_b, QStringLiteral("imMessage_") + receivedId, QStringLiteral("sourceText")),
                 QStringLiteral("局域网"));
        // Proven, the exchange is in the account's conversation: the item the
        // local-network history keeps of it does not show beside it, nor marked.
        QCOMPARE(messageIds(*m_a, text), QStringList{sentId});
        QCOMPARE(messageIds(*m_b, text), QStringList{receivedId});
        QCOMPARE(prop(*m_b, QStringLiteral("imMessageOrigin_") + receivedId, QStringLiteral("visible")),
                 QStringLiteral("false"));
    }

    // "广域网" chosen in the dialog: the text goes through the cloud, and B
    // has it only once it syncs.
    void remoteChosenInTheDialogSendsByCloud()
    {
        chooseMode(*m_a, QStringLiteral("remote"), QStringLiteral("广域网"));
        if (QTest::currentTestFailed())
            return;

        const QString text = QStringLiteral("云端送达的一句");
        QString sentId;
        sendFromA(text, QStringLiteral("1"), QStringLiteral("广域网"), sentId);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!answerList(m_b->command(QStringLiteral("texts"))).contains(text));

        PEER_OK(*m_b, QStringLiteral("click fileHelperSync"));
        PEER_OK(*m_b, QStringLiteral("waittext ") + text + QStringLiteral(" 10000"));
        QTRY_COMPARE(messageId(*m_b, text), sentId);
    }

    // "局域网" chosen: files dragged onto A's window go with a text over the
    // local network, the text first. B keeps them byte for byte in its
    // receive folder, and both conversations show one local-network file
    // message naming exactly them; nothing of it reaches the cloud.
    void localChosenSendsDroppedFilesOverTheLan()
    {
        chooseMode(*m_a, QStringLiteral("local"), QStringLiteral("局域网"));
        if (QTest::currentTestFailed())
            return;

        const QString notes = sourceDir() + QStringLiteral("/notes.txt");
        const QString clip = sourceDir() + QStringLiteral("/clip.bin");
        writeFile(notes, 1234, 'n');
        writeFile(clip, 700 * 1024 + 3, 'c');
        PEER_OK(*m_a, QStringLiteral("drop %1 %2").arg(notes, clip));
        QTRY_COMPARE(answerList(m_a->command(QStringLiteral("outbox"))).size(), 2);
        PEER_OK(*m_a, QStringLiteral("wait chatInputOutbox"));
        const QStringList filesBeforeA = fileMessageIds(*m_a);
        const QStringList filesBeforeB = fileMessageIds(*m_b);

        const QString text = QStringLiteral("文件随后就到");
        typeAndSend(*m_a, text);

        const QMap<QString, QByteArray> expected{{QStringLiteral("notes.txt"), sha256Of(notes)},
                                                 {QStringLiteral("clip.bin"), sha256Of(clip)}};
        // A presents the certificate B knows it by: B takes the offer of its
        // own device without asking.
        QTRY_COMPARE_WITH_TIMEOUT(filesBelow(receiveDir(QStringLiteral("b"))), expected, 20000);
        QVERIFY(!m_b->command(QStringLiteral("texts")).contains(QStringLiteral("想要发送给你 2 个文件。")));
        // The session has closed on A: the outbox is empty again.
        QTRY_COMPARE_WITH_TIMEOUT(m_a->command(QStringLiteral("outbox")), QStringLiteral("ok []"), 10000);

        const auto newFileMessage = [](HostProcess &peer, const QStringList &before) {
            QStringList added = fileMessageIds(peer);
            for (const QString &id : before)
                added.removeAll(id);
            return added;
        };
        const QStringList names{QStringLiteral("clip.bin"), QStringLiteral("notes.txt")};
        for (auto [peer, before] : {std::pair{m_a.get(), filesBeforeA}, std::pair{m_b.get(), filesBeforeB}}) {
            PEER_OK(*peer, QStringLiteral("waittext ") + text + QStringLiteral(" 10000"));
            QTRY_COMPARE_WITH_TIMEOUT(newFileMessage(*peer, before).size(), 1, 10000);
            const QString id = newFileMessage(*peer, before).first();
            QCOMPARE(prop(*peer, QStringLiteral("imMessage_") + id, QStringLiteral("sourceText")),
                     QStringLiteral("局域网"));
            QCOMPARE(prop(*peer, QStringLiteral("imMessage_") + id, QStringLiteral("status")), QStringLiteral("1"));
            const QMap<QString, QJsonObject> files = filesOf(*peer, id);
            QCOMPARE(files.keys(), names);
            QCOMPARE(files.value(QStringLiteral("clip.bin")).value(QStringLiteral("fileSize")).toInteger(),
                     700 * 1024 + 3);
            QCOMPARE(files.value(QStringLiteral("notes.txt")).value(QStringLiteral("fileSize")).toInteger(), 1234);
            const QString textId = messageId(*peer, text);
            QVERIFY(!textId.isEmpty());
            QCOMPARE(prop(*peer, QStringLiteral("imMessage_") + textId, QStringLiteral("sourceText")),
                     QStringLiteral("局域网"));
        }
        // A's record is of sent files, B's of received ones, and each points
        // at a file on its own disk.
        for (const QString &name : names) {
            const QJsonObject sent = filesOf(*m_a, newFileMessage(*m_a, filesBeforeA).first()).value(name);
            const QJsonObject received = filesOf(*m_b, newFileMessage(*m_b, filesBeforeB).first()).value(name);
            QCOMPARE(sent.value(QStringLiteral("isUpload")).toBool(), true);
            QCOMPARE(received.value(QStringLiteral("isUpload")).toBool(), false);
            QVERIFY2(sent.value(QStringLiteral("exists")).toBool(), qPrintable(name));
            QVERIFY2(received.value(QStringLiteral("exists")).toBool(), qPrintable(name));
        }

        // A sync finds nothing new in the cloud: none of it went there.
        PEER_OK(*m_b, QStringLiteral("click fileHelperSync"));
        PEER_OK(*m_b, QStringLiteral("waittext 没有更新消息了 10000"));
    }

    // The all-devices conversation keeps what B synced: after a restart it
    // shows its stored messages (and the row its preview) without the sync
    // button, a file B downloaded opens from it, and what came meanwhile
    // arrives by the first sync.
    void theAllDevicesConversationAfterARestart()
    {
        PEER_OK(*m_a, QStringLiteral("click fileHelperRow"));
        QTRY_COMPARE(prop(*m_a, QStringLiteral("fileHelperTitle"), QStringLiteral("text")), QStringLiteral("全部设备"));
        const QString report = sourceDir() + QStringLiteral("/report.bin");
        writeFile(report, 4321, 'r');
        PEER_OK(*m_a, QStringLiteral("drop ") + report);
        QTRY_COMPARE(m_a->command(QStringLiteral("outbox")), QStringLiteral("ok [\"report.bin\"]"));
        const QString first = QStringLiteral("给所有设备的一句");
        QString firstId;
        sendFromA(first, QStringLiteral("1"), QStringLiteral("广域网"), firstId);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(m_a->command(QStringLiteral("outbox")), QStringLiteral("ok []"), 15000);

        // B fetches both and downloads the file.
        PEER_OK(*m_b, QStringLiteral("click fileHelperRow"));
        QTRY_COMPARE(prop(*m_b, QStringLiteral("fileHelperTitle"), QStringLiteral("text")), QStringLiteral("全部设备"));
        PEER_OK(*m_b, QStringLiteral("click fileHelperSync"));
        PEER_OK(*m_b, QStringLiteral("waittext ") + first + QStringLiteral(" 10000"));
        QTRY_VERIFY_WITH_TIMEOUT(!answerList(m_b->command(QStringLiteral("names imFileItem_"))).isEmpty(), 10000);
        const QString fileId = answerList(m_b->command(QStringLiteral("names imFileItem_"))).first().mid(11);
        const QString status = QStringLiteral("imFileStatus_") + fileId;
        // Larger than B downloads by itself, or automatic download off: B asks for it.
        QTRY_VERIFY(prop(*m_b, status, QStringLiteral("text")).contains(QStringLiteral("点击下载")) ||
                    prop(*m_b, status, QStringLiteral("text")) == QStringLiteral("下载完成"));
        if (prop(*m_b, status, QStringLiteral("text")).contains(QStringLiteral("点击下载")))
            PEER_OK(*m_b, QStringLiteral("click imFileItem_") + fileId);
        QTRY_COMPARE_WITH_TIMEOUT(prop(*m_b, status, QStringLiteral("text")), QStringLiteral("下载完成"), 15000);
        const QString downloaded = receiveDir(QStringLiteral("b")) + QStringLiteral("/report.bin");
        QCOMPARE(sha256Of(downloaded), sha256Of(report));
        // The files went after the text: their message is the newest, on
        // both sides.
        const QString newest = QStringLiteral("下载1个文件");
        QTRY_COMPARE(prop(*m_b, QStringLiteral("fileHelperRowPreview"), QStringLiteral("text")), newest);
        QTRY_COMPARE(prop(*m_a, QStringLiteral("fileHelperRowPreview"), QStringLiteral("text")),
                     QStringLiteral("上传1个文件"));

        // Nothing new in the cloud: the stored page alone shows, files and all.
        restartB();
        if (QTest::currentTestFailed())
            return;
        PEER_OK(*m_b, QStringLiteral("waittext ") + first + QStringLiteral(" 10000"));
        QTRY_COMPARE(prop(*m_b, QStringLiteral("fileHelperRowPreview"), QStringLiteral("text")), newest);
        PEER_OK(*m_b, QStringLiteral("wait imFileItem_") + fileId);
        QTRY_COMPARE(prop(*m_b, status, QStringLiteral("text")), QStringLiteral("下载完成"));
        PEER_OK(*m_b, QStringLiteral("click imFileItem_") + fileId);
        QTRY_COMPARE(answerList(m_b->command(QStringLiteral("opened"))), QStringList{downloaded});

        // A text while B is away comes with B's first sync.
        PEER_OK(*m_b, QStringLiteral("quit"));
        m_b.reset();
        const QString second = QStringLiteral("你不在时的一句");
        QString secondId;
        sendFromA(second, QStringLiteral("1"), QStringLiteral("广域网"), secondId);
        if (QTest::currentTestFailed())
            return;
        m_b =
            startPeer(QStringLiteral("b"), kAliasB, {QStringLiteral("--cloud"), m_cloudUrl, QStringLiteral("--https")});
        QVERIFY2(m_b->waitFor(QStringLiteral("ready"), 20000).startsWith(QLatin1String("ready")),
                 qPrintable(m_b->tail()));
        PEER_OK(*m_b, QStringLiteral("waittext ") + second + QStringLiteral(" 10000"));
        QTRY_COMPARE(prop(*m_b, QStringLiteral("fileHelperRowPreview"), QStringLiteral("text")), second);

        // Back to the conversation of A with B for the next test.
        openConversation(*m_a, kAliasB);
    }

    // However B's session begins (signed in again, another account, back to
    // the first one), the all-devices conversation shows its stored page at
    // once, in the pane and in its row, while the cloud has not answered yet;
    // then the first sync brings what came meanwhile without a tap. The file
    // manager lists the wide-area files of the account signed in only.
    void eachSessionShowsItsStoredPageThenSyncs()
    {
        const QString stored = prop(*m_b, QStringLiteral("fileHelperRowPreview"), QStringLiteral("text"));
        QVERIFY(!stored.isEmpty() && stored != QStringLiteral("暂无消息"));
        signOut(*m_b);
        if (QTest::currentTestFailed())
            return;
        // Signed out, the pane is the all-devices conversation, as at a signed-out start.
        QTRY_COMPARE(prop(*m_b, QStringLiteral("fileHelperTitle"), QStringLiteral("text")), QStringLiteral("全部设备"));
        PEER_OK(*m_b, QStringLiteral("waitgone noMessageText"));

        // A text while B is signed out.
        PEER_OK(*m_a, QStringLiteral("click fileHelperRow"));
        QTRY_COMPARE(prop(*m_a, QStringLiteral("fileHelperTitle"), QStringLiteral("text")), QStringLiteral("全部设备"));
        const QString meanwhile = QStringLiteral("退出期间的一句");
        QString meanwhileId;
        sendFromA(meanwhile, QStringLiteral("1"), QStringLiteral("广域网"), meanwhileId);
        if (QTest::currentTestFailed())
            return;

        // Signed in again: the stored page before any history answer.
        cloudOk(QStringLiteral("hold-history"));
        signIn(*m_b);
        showsAllDevices(*m_b, stored);
        QVERIFY(!answerList(m_b->command(QStringLiteral("texts"))).contains(meanwhile));
        cloudOk(QStringLiteral("release-history"));
        showsAllDevices(*m_b, meanwhile);
        if (QTest::currentTestFailed())
            return;

        // Another account: none of the first one's messages or files.
        PEER_OK(*m_b, QStringLiteral("click navTab_fileManager"));
        QTRY_VERIFY_WITH_TIMEOUT(fileManagerRows(*m_b).contains(QStringLiteral("广域网 report.bin")), 10000);
        PEER_OK(*m_b, QStringLiteral("click navTab_connections"));
        signOut(*m_b);
        signIn(*m_b, kSecondMobile, kSecondPassword);
        showsAllDevices(*m_b, kSecondText);
        QVERIFY(!answerList(m_b->command(QStringLiteral("texts"))).contains(meanwhile));
        PEER_OK(*m_b, QStringLiteral("click navTab_fileManager"));
        // The local-network files B received stay listed; the first account's cloud file does not.
        QTRY_VERIFY_WITH_TIMEOUT(fileManagerRows(*m_b).contains(QStringLiteral("局域网 notes.txt")), 10000);
        QVERIFY2(!fileManagerRows(*m_b).contains(QStringLiteral("广域网 report.bin")),
                 qPrintable(fileManagerRows(*m_b).join(QLatin1String(", "))));
        PEER_OK(*m_b, QStringLiteral("click navTab_connections"));

        // Back to the first account: its stored page at once, then the sync.
        signOut(*m_b);
        cloudOk(QStringLiteral("hold-history"));
        signIn(*m_b);
        showsAllDevices(*m_b, meanwhile);
        QVERIFY(!answerList(m_b->command(QStringLiteral("texts"))).contains(kSecondText));
        cloudOk(QStringLiteral("release-history"));
        PEER_OK(*m_b, QStringLiteral("click navTab_fileManager"));
        QTRY_VERIFY_WITH_TIMEOUT(fileManagerRows(*m_b).contains(QStringLiteral("广域网 report.bin")), 10000);
        PEER_OK(*m_b, QStringLiteral("click navTab_connections"));
        PEER_OK(*m_b, QStringLiteral("wait fileHelperPage"));
    }

    // The storage configuration is chosen on A after B read its cloud
    // settings without one: B's file send goes by the cloud's choice instead
    // of stopping at "存储访问管理", and B's storage page shows that choice.
    void aStorageChosenOnAnotherDeviceServesTheSend()
    {
        cloudOk(QStringLiteral("unchoose"));
        // B reads its settings again with the list's refresh: none in use.
        PEER_OK(*m_b, QStringLiteral("click headerRefresh"));
        const auto chosenOn = [](HostProcess &peer) {
            return answerValue(peer.command(QStringLiteral("state userConfigProvider")))
                .toObject()
                .value(QStringLiteral("storageAccessConfigId"))
                .isDouble();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!chosenOn(*m_b), 15000);

        // A chooses it in its storage page.
        PEER_OK(*m_a, QStringLiteral("click fileHelperSettings"));
        PEER_OK(*m_a, QStringLiteral("wait fileHelperStorageEntry"));
        PEER_OK(*m_a, QStringLiteral("click fileHelperStorageEntry"));
        PEER_OK(*m_a, QStringLiteral("wait storageConfigRow_0 10000"));
        PEER_OK(*m_a, QStringLiteral("click storageConfigRow_0"));
        PEER_OK(*m_a, QStringLiteral("waittext 切换设置成功！ 10000"));
        PEER_OK(*m_a, QStringLiteral("click storageManagerBarBack"));
        PEER_OK(*m_a, QStringLiteral("click fileHelperSettingsBarBack"));
        PEER_OK(*m_a, QStringLiteral("waitgone fileHelperSettingsPage"));
        QVERIFY(!chosenOn(*m_b)); // B has not heard of it

        // B sends a file to all devices: it goes.
        const QStringList before = fileMessageIds(*m_b);
        const QString photo = sourceDir() + QStringLiteral("/photo.bin");
        writeFile(photo, 2345, 'p');
        PEER_OK(*m_b, QStringLiteral("drop ") + photo);
        QTRY_COMPARE(m_b->command(QStringLiteral("outbox")), QStringLiteral("ok [\"photo.bin\"]"));
        PEER_OK(*m_b, QStringLiteral("click chatInputSend"));
        QTRY_COMPARE_WITH_TIMEOUT(m_b->command(QStringLiteral("outbox")), QStringLiteral("ok []"), 15000);
        QCOMPARE(m_b->command(QStringLiteral("nav")), QStringLiteral("ok []"));
        QTRY_VERIFY_WITH_TIMEOUT(fileMessageIds(*m_b).size() > before.size(), 10000);
        QVERIFY(chosenOn(*m_b));

        // B's storage page shows the choice A made.
        PEER_OK(*m_b, QStringLiteral("click fileHelperSettings"));
        PEER_OK(*m_b, QStringLiteral("wait fileHelperStorageEntry"));
        PEER_OK(*m_b, QStringLiteral("click fileHelperStorageEntry"));
        PEER_OK(*m_b, QStringLiteral("wait storageConfigRadio_0 10000"));
        QTRY_COMPARE(prop(*m_b, QStringLiteral("storageConfigRadio_0"), QStringLiteral("checked")),
                     QStringLiteral("true"));
        PEER_OK(*m_b, QStringLiteral("click storageManagerBarBack"));
        PEER_OK(*m_b, QStringLiteral("click fileHelperSettingsBarBack"));
        PEER_OK(*m_b, QStringLiteral("waitgone fileHelperSettingsPage"));

        // Back to the conversation of A with B for the next test.
        openConversation(*m_a, kAliasB);
    }

    // B gone while "局域网" stays chosen: the text's local-network record
    // fails, the files stay in the outbox, and nothing turns to the cloud
    // (no file message, the outbox not emptied). Runs last: B does not come back.
    void localChosenWithTheDeviceGoneFailsWithoutTheCloud()
    {
        QCOMPARE(prop(*m_a, QStringLiteral("chatInputModeLabel"), QStringLiteral("text")),
                 QStringLiteral("传输方式：局域网"));
        PEER_OK(*m_b, QStringLiteral("quit"));
        m_b.reset();

        const QString left = sourceDir() + QStringLiteral("/left.txt");
        writeFile(left, 321, 'l');
        PEER_OK(*m_a, QStringLiteral("drop ") + left);
        QTRY_COMPARE(m_a->command(QStringLiteral("outbox")), QStringLiteral("ok [\"left.txt\"]"));
        const QStringList filesBefore = fileMessageIds(*m_a);

        QString id;
        sendFromA(QStringLiteral("无人接收的一句"), QStringLiteral("-1"), QStringLiteral("局域网"), id);
        if (QTest::currentTestFailed())
            return;
        // The offer of the file, made after the text, fails too.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_a->command(QStringLiteral("state sendProvider")).contains(QLatin1String("finishedWithErrors")), 15000);
        QCOMPARE(m_a->command(QStringLiteral("outbox")), QStringLiteral("ok [\"left.txt\"]"));
        // No new file message at the newest end, which the list keeps in
        // view; the earlier one may have scrolled out above the new text.
        for (const QString &shown : fileMessageIds(*m_a))
            QVERIFY2(filesBefore.contains(shown), qPrintable(shown));
    }
};

QTEST_GUILESS_MAIN(FileHelperE2ETest)
#include "tst_file_helper_e2e.moc"
