// Two full instances of the application on two test hosts, driven through
// their screens: an offer of files accepted with a rename, a declined offer,
// a transfer cancelled midway, one whose receiver's link goes down (with and
// without files queued), and a file whose name is taken on the receiver. Each instance is a qml_peer
// process in its own network namespace; the test reads their screens' texts
// and the files that arrive on disk. Needs root and the ip tool; run it
// inside `unshare -n`.

#include "support/host_process.h"
#include "support/test_hosts.h"

#include "e2e_support.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <tuple>

using kvr::test::HostProcess;
using kvr::test::TestHosts;
using namespace kvr::test::e2e;

namespace {

const QString kAliasA = QStringLiteral("Alpha");
const QString kAliasB = QStringLiteral("Bravo");
// How long a transfer's bytes may stop moving before it fails, in place of
// the program's half minute: a link taken down is noticed in seconds.
const int kStallMs = 4000 * kvr::test::kTimeScale;

} // namespace

class TransferE2ETest : public QObject, public kvr::test::e2e::PeerHosts {
    Q_OBJECT

    std::unique_ptr<HostProcess> m_a;
    std::unique_ptr<HostProcess> m_b;
    bool m_throttled = false;

    // Both instances running, at their home page, knowing each other.
    void startPeers()
    {
        m_a.reset();
        m_b.reset();
        const QStringList stall{QStringLiteral("--stall-timeout"), QString::number(kStallMs)};
        m_a = startPeer(QStringLiteral("a"), kAliasA, stall);
        m_b = startPeer(QStringLiteral("b"), kAliasB, stall);
        QVERIFY2(m_a->waitFor(QStringLiteral("ready"), 20000).startsWith(QLatin1String("ready 53317")),
                 qPrintable(m_a->tail()));
        QVERIFY2(m_b->waitFor(QStringLiteral("ready"), 20000).startsWith(QLatin1String("ready 53317")),
                 qPrintable(m_b->tail()));
        // Each learns the other from its multicast announcement.
        QCOMPARE(m_a->command(QStringLiteral("waitdevice ") + kAliasB + QStringLiteral(" 10000"), 15000),
                 QStringLiteral("ok %1 53317").arg(m_hosts.ip(QStringLiteral("b"))));
        QCOMPARE(m_b->command(QStringLiteral("waitdevice ") + kAliasA + QStringLiteral(" 10000"), 15000),
                 QStringLiteral("ok %1 53317").arg(m_hosts.ip(QStringLiteral("a"))));
    }

    static bool atHome(HostProcess &peer) { return peer.command(QStringLiteral("nav")) == QLatin1String("ok []"); }
    // At home with no transfer left in either direction.
    static bool atRest(HostProcess &peer)
    {
        return atHome(peer) && peer.command(QStringLiteral("state sendProvider")) == QLatin1String("ok []") &&
            peer.command(QStringLiteral("state serverProvider")).contains(QLatin1String("\"session\":null"));
    }

    // Writes a sparse file of `size` bytes to send.
    void writeSparse(const QString &path, qint64 size)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(size));
    }

    // The bytes below the receive folder of B, under any name (a file being
    // received has a hidden working name).
    qint64 receivedByB()
    {
        qint64 total = 0;
        QDirIterator it(receiveDir(QStringLiteral("b")), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            total += it.fileInfo().size();
        }
        return total;
    }

    // A 48 MB file on its way from A to B, both showing the progress page;
    // the small files named in `after` (100 bytes each) are offered with it
    // and go after it.
    void startLargeSend(const QString &name, const QStringList &after = {})
    {
        // The outbox is newest first: the small ones go in first.
        for (const QString &small : after) {
            writeFile(sourceDir() + QLatin1Char('/') + small, 100, 's');
            PEER_OK(*m_a, QStringLiteral("outbox-add ") + sourceDir() + QLatin1Char('/') + small);
        }
        const QString movie = sourceDir() + QLatin1Char('/') + name;
        writeSparse(movie, 48 * 1024 * 1024);
        PEER_OK(*m_a, QStringLiteral("outbox-add ") + movie);
        PEER_OK(*m_a, QStringLiteral("send-to ") + m_hosts.ip(QStringLiteral("b")));
        PEER_OK(*m_b, QStringLiteral("wait receivePage 10000"));
        PEER_OK(*m_b, QStringLiteral("click receiveAcceptButton"));
        PEER_OK(*m_b, QStringLiteral("wait progressPage"));
        PEER_OK(*m_a, QStringLiteral("wait progressPage"));
        QTRY_VERIFY_WITH_TIMEOUT(receivedByB() > 0, 10000);
    }

    // The index of the receive-options row that shows this file name.
    static int optionsRowOf(HostProcess &peer, const QString &fileName, int rows)
    {
        for (int i = 0; i < rows; ++i) {
            if (peer.command(QStringLiteral("prop receiveOptionsName%1 text").arg(i)) ==
                QStringLiteral("ok \"%1\"").arg(fileName))
                return i;
        }
        return -1;
    }

public:
    TransferE2ETest() : PeerHosts(QStringLiteral("10.78.0")) {}

private slots:
    void initTestCase()
    {
        if (const QString reason = TestHosts::unavailableReason(); !reason.isEmpty())
            KVR_SKIP_MISSING_TOOL(reason);
        QVERIFY(foldersValid());
        QVERIFY(m_hosts.create({QStringLiteral("a"), QStringLiteral("b")}));
        // A sends at about 3 MB/s, so a few megabytes take a visible while.
        m_throttled = m_hosts.limitEgress(QStringLiteral("a"), QStringLiteral("24mbit"));
        startPeers();
    }

    // Every flow starts with both instances at home, empty receive folders
    // and an empty outbox on A; a flow that failed half-way gets new ones.
    void init()
    {
        if (!m_a || !m_b || !m_a->isRunning() || !m_b->isRunning() || !atRest(*m_a) || !atRest(*m_b)) {
            startPeers();
            if (QTest::currentTestFailed())
                return;
        }
        QDir(receiveDir(QStringLiteral("a"))).removeRecursively();
        QDir(receiveDir(QStringLiteral("b"))).removeRecursively();
        QDir().mkpath(receiveDir(QStringLiteral("a")));
        QDir().mkpath(receiveDir(QStringLiteral("b")));
        QDir(sourceDir()).removeRecursively();
        PEER_OK(*m_a, QStringLiteral("outbox-clear"));
    }

    void cleanupTestCase()
    {
        m_a.reset();
        m_b.reset();
    }

    // Each instance lists the other under "外部设备" as online on its
    // connections tab, learned from its multicast announcement.
    void peersListEachOther()
    {
        for (auto [peer, other] : {std::pair{m_a.get(), kAliasB}, std::pair{m_b.get(), kAliasA}}) {
            PEER_OK(*peer, QStringLiteral("wait deviceRow_") + other);
            PEER_OK(*peer, QStringLiteral("waittext 外部设备"));
            QCOMPARE(peer->command(QStringLiteral("prop deviceRowState text")), QStringLiteral("ok \"在线\""));
        }
    }

    // A sends a file and a folder with one file in it; B sees who sends,
    // gives the loose file a new name on the options page, accepts; both
    // show the progress page, the files arrive byte for byte under the
    // chosen names, and both return home.
    void sendAcceptWithRename()
    {
        const QString report = sourceDir() + QStringLiteral("/report.txt");
        const QString beach = sourceDir() + QStringLiteral("/album/beach.png");
        writeFile(report, 2 * 1024 * 1024, 'r');
        writeFile(beach, 6 * 1024 * 1024 + 7, 'b');
        PEER_OK(*m_a, QStringLiteral("outbox-add ") + report);
        PEER_OK(*m_a, QStringLiteral("outbox-add ") + sourceDir() + QStringLiteral("/album"));
        QCOMPARE(m_a->command(QStringLiteral("outbox")), QStringLiteral("ok [\"album/beach.png\",\"report.txt\"]"));

        PEER_OK(*m_a, QStringLiteral("send-to ") + m_hosts.ip(QStringLiteral("b")));
        PEER_OK(*m_a, QStringLiteral("wait sendPage"));
        PEER_OK(*m_a, QStringLiteral("waittext 等待响应中..."));

        PEER_OK(*m_b, QStringLiteral("wait receivePage 10000"));
        QCOMPARE(m_b->command(QStringLiteral("prop receiveSenderAlias text")),
                 QStringLiteral("ok \"%1\"").arg(kAliasA));
        PEER_OK(*m_b, QStringLiteral("waittext 想要发送给你 2 个文件。"));

        // The options page: report.txt becomes 周报.txt (the extension is kept).
        PEER_OK(*m_b, QStringLiteral("click receiveOptionsButton"));
        PEER_OK(*m_b, QStringLiteral("wait receiveOptionsPage"));
        const int row = optionsRowOf(*m_b, QStringLiteral("report.txt"), 2);
        QVERIFY2(row >= 0, qPrintable(m_b->command(QStringLiteral("texts"))));
        PEER_OK(*m_b, QStringLiteral("click receiveOptionsRename%1").arg(row));
        PEER_OK(*m_b, QStringLiteral("wait fileNameInputField"));
        QCOMPARE(m_b->command(QStringLiteral("prop fileNameInputField text")), QStringLiteral("ok \"report.txt\""));
        PEER_OK(*m_b, QStringLiteral("key Ctrl+A"));
        PEER_OK(*m_b, QStringLiteral("type 周报"));
        PEER_OK(*m_b, QStringLiteral("key Return"));
        PEER_OK(*m_b, QStringLiteral("waitgone fileNameInputField"));
        PEER_OK(*m_b, QStringLiteral("waittext 周报.txt"));
        QVERIFY(m_b->command(QStringLiteral("prop receiveOptionsState%1 text").arg(row))
                    .startsWith(QStringLiteral("ok \"已重命名 - ")));
        QVERIFY(m_b->command(QStringLiteral("prop receiveOptionsState%1 text").arg(1 - row))
                    .startsWith(QStringLiteral("ok \"未更改 - ")));
        PEER_OK(*m_b, QStringLiteral("click receiveOptionsBack"));
        PEER_OK(*m_b, QStringLiteral("waitgone receiveOptionsPage"));
        PEER_OK(*m_b, QStringLiteral("click receiveAcceptButton"));

        // Both sides show the running transfer while it runs (A sends at about
        // 3 MB/s; unlimited, the transfer may end before a page is read).
        if (m_throttled) {
            PEER_OK(*m_b, QStringLiteral("wait progressPage"));
            PEER_OK(*m_b, QStringLiteral("waittext 正在接收文件"));
            const QString receiving = m_b->command(QStringLiteral("texts"));
            // Its file rows show the chosen name.
            QVERIFY2(receiving.contains(QStringLiteral("\"周报.txt\"")), qPrintable(receiving));
            PEER_OK(*m_a, QStringLiteral("wait progressPage"));
            PEER_OK(*m_a, QStringLiteral("waittext 正在发送文件"));
            QVERIFY(!m_a->command(QStringLiteral("texts")).contains(QStringLiteral("等待响应中...")));
        }

        // When every file has arrived both sessions end and both go home.
        PEER_OK(*m_b, QStringLiteral("waitgone progressPage 20000"));
        PEER_OK(*m_a, QStringLiteral("waitgone progressPage 10000"));
        QTRY_VERIFY_WITH_TIMEOUT(atRest(*m_a), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(atRest(*m_b), 5000);
        const QMap<QString, QByteArray> expected{{QStringLiteral("周报.txt"), sha256Of(report)},
                                                 {QStringLiteral("album/beach.png"), sha256Of(beach)}};
        QCOMPARE(filesBelow(receiveDir(QStringLiteral("b"))), expected);
        // A finished send empties the outbox.
        QCOMPARE(m_a->command(QStringLiteral("outbox")), QStringLiteral("ok []"));
    }

    // B declines: A's waiting page says so, and its "关闭" takes A home;
    // nothing is written and A keeps its outbox.
    void declinedOffer()
    {
        const QString report = sourceDir() + QStringLiteral("/report.txt");
        writeFile(report, 2000, 'd');
        PEER_OK(*m_a, QStringLiteral("outbox-add ") + report);
        PEER_OK(*m_a, QStringLiteral("send-to ") + m_hosts.ip(QStringLiteral("b")));

        PEER_OK(*m_b, QStringLiteral("wait receivePage 10000"));
        PEER_OK(*m_b, QStringLiteral("waittext 想要发送给你一个文件。"));
        QCOMPARE(m_b->command(QStringLiteral("prop receiveFileList text")), QStringLiteral("ok \"report.txt\""));
        PEER_OK(*m_b, QStringLiteral("click receiveDeclineButton"));
        PEER_OK(*m_b, QStringLiteral("waitgone receivePage"));

        PEER_OK(*m_a, QStringLiteral("waittext 对方拒绝了请求。"));
        QCOMPARE(m_a->command(QStringLiteral("prop sendPageButton text")), QStringLiteral("ok \"关闭\""));
        PEER_OK(*m_a, QStringLiteral("click sendPageButton"));
        PEER_OK(*m_a, QStringLiteral("waitgone sendPage"));
        QTRY_VERIFY_WITH_TIMEOUT(atRest(*m_a), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(atRest(*m_b), 5000);
        QVERIFY(filesBelow(receiveDir(QStringLiteral("b"))).isEmpty());
        QCOMPARE(m_a->command(QStringLiteral("outbox")), QStringLiteral("ok [\"report.txt\"]"));
    }

    void cancelMidway_data()
    {
        QTest::addColumn<bool>("bySender");
        QTest::newRow("sender cancels") << true;
        QTest::newRow("receiver cancels") << false;
    }

    // A large file is under way when one side cancels through its progress
    // page: "继续" on the confirmation sheet keeps it running, "取消" ends it;
    // the other side shows who cancelled and its "完成" takes it home. The
    // partly received file is not left behind.
    void cancelMidway()
    {
        QFETCH(bool, bySender);
        if (!m_throttled)
            KVR_SKIP_MISSING_TOOL("tc is missing: a transfer between the test hosts ends before it can be cancelled");
        // Sparse: 48 MB take about 16 s at the limited rate.
        startLargeSend(QStringLiteral("movie.mkv"));
        if (QTest::currentTestFailed())
            return;

        // Bytes are arriving, into the file's hidden working name: nothing
        // shows under the final name until the file is complete.
        const QString folderB = receiveDir(QStringLiteral("b"));
        const auto received = [&] { return receivedByB(); };
        QVERIFY(!QFileInfo::exists(folderB + QStringLiteral("/movie.mkv")));

        HostProcess &canceller = bySender ? *m_a : *m_b;
        HostProcess &other = bySender ? *m_b : *m_a;
        QCOMPARE(canceller.command(QStringLiteral("prop progressLeave text")), QStringLiteral("ok \"取消\""));
        PEER_OK(canceller, QStringLiteral("click progressLeave"));
        PEER_OK(canceller, QStringLiteral("wait cancelSessionConfirm"));
        PEER_OK(canceller, QStringLiteral("waittext 要取消文件传输吗？"));
        PEER_OK(canceller, QStringLiteral("click cancelSessionContinue"));
        PEER_OK(canceller, QStringLiteral("waitgone cancelSessionContinue"));
        const qint64 before = received();
        QTRY_VERIFY_WITH_TIMEOUT(received() > before, 5000);
        PEER_OK(canceller, QStringLiteral("wait progressPage"));

        PEER_OK(canceller, QStringLiteral("click progressLeave"));
        PEER_OK(canceller, QStringLiteral("click cancelSessionConfirm"));
        PEER_OK(canceller, QStringLiteral("waitgone progressPage"));
        QTRY_VERIFY_WITH_TIMEOUT(atRest(canceller), 5000);

        PEER_OK(other, bySender ? QStringLiteral("waittext 发送者已取消") : QStringLiteral("waittext 接收者已取消"));
        QCOMPARE(other.command(QStringLiteral("prop progressLeave text")), QStringLiteral("ok \"完成\""));
        PEER_OK(other, QStringLiteral("click progressLeave"));
        PEER_OK(other, QStringLiteral("waitgone progressPage"));
        QTRY_VERIFY_WITH_TIMEOUT(atRest(other), 5000);

        QTRY_VERIFY_WITH_TIMEOUT(filesBelow(receiveDir(QStringLiteral("b"))).isEmpty(), 5000);
        // A cancelled send keeps the outbox.
        QCOMPARE(m_a->command(QStringLiteral("outbox")), QStringLiteral("ok [\"movie.mkv\"]"));
    }

    void receiversLinkGoesDown_data()
    {
        QTest::addColumn<QStringList>("after");
        QTest::newRow("one file") << QStringList{};
        QTest::newRow("a large file and two small ones") << QStringList{"note-1.txt", "note-2.txt"};
    }

    // B's link goes down while A sends, with or without files queued behind
    // the one under way: neither waits for ever. Once the bytes stopped
    // moving for the stall time A shows every file as failed, with a Chinese
    // reason, and B gives up the same way within the stall time of A: its
    // half file and the files that never came fail with a reason. Nothing
    // arrived, so each says the transfer failed and counts nothing, and
    // each goes home from "完成". No part of a file is left on B, the failed
    // send is no file of A's file manager, and with the link back B takes
    // the next offer.
    void receiversLinkGoesDown()
    {
        QFETCH(QStringList, after);
        if (!m_throttled)
            KVR_SKIP_MISSING_TOOL("tc is missing: a transfer between the test hosts ends before its link goes down");
        startLargeSend(QStringLiteral("film.mkv"), after);
        if (QTest::currentTestFailed())
            return;
        const int files = 1 + int(after.size());
        QVERIFY(m_hosts.setLinkUp(QStringLiteral("b"), false));
        const auto linkBack = qScopeGuard([this] { m_hosts.setLinkUp(QStringLiteral("b"), true); });

        // A notices in bounded time: the stall time and some slack; B, whose
        // link is still down, no later than the stall time after A.
        PEER_OK(*m_a, QStringLiteral("waittext 发送失败 %1").arg(kStallMs * 4));
        PEER_OK(*m_b, QStringLiteral("waittext 接收失败 %1").arg(kStallMs));
        for (HostProcess *peer : {m_a.get(), m_b.get()}) {
            for (int i = 0; i < files; ++i)
                QCOMPARE(prop(*peer, QStringLiteral("progressFileStatus_%1").arg(i), QStringLiteral("text")),
                         QStringLiteral("错误"));
            QCOMPARE(prop(*peer, QStringLiteral("progressFilesLine"), QStringLiteral("text")),
                     QStringLiteral("文件：0 / %1").arg(files));
            // Nothing arrived, whatever went over the wire.
            QCOMPARE(prop(*peer, QStringLiteral("progressSizeLine"), QStringLiteral("text")),
                     QStringLiteral("大小：0 B / 48.0 MB"));
        }
        PEER_OK(*m_a, QStringLiteral("shots link-down-sender"));
        PEER_OK(*m_b, QStringLiteral("shots link-down-receiver"));
        // Each says why, in Chinese: A that B took nothing more, B that
        // nothing more came, for the file under way and those behind it.
        const QList<std::tuple<HostProcess *, int, QString>> reasons{
            {m_a.get(), 0, QStringLiteral("对方长时间没有接收数据")},
            {m_b.get(), 0, QStringLiteral("传输长时间没有进展，已中断")},
            {m_b.get(), files - 1, QStringLiteral("传输长时间没有进展，已中断")}};
        for (const auto &[peer, row, reason] : reasons) {
            PEER_OK(*peer, QStringLiteral("click progressFileError_%1").arg(row));
            PEER_OK(*peer, QStringLiteral("wait errorDialogText"));
            QCOMPARE(prop(*peer, QStringLiteral("errorDialogText"), QStringLiteral("text")), reason);
            PEER_OK(*peer, QStringLiteral("click errorDialogClose"));
            PEER_OK(*peer, QStringLiteral("waitgone errorDialogText"));
        }

        QVERIFY(m_hosts.setLinkUp(QStringLiteral("b"), true));
        for (HostProcess *peer : {m_a.get(), m_b.get()}) {
            QCOMPARE(prop(*peer, QStringLiteral("progressLeave"), QStringLiteral("text")), QStringLiteral("完成"));
            PEER_OK(*peer, QStringLiteral("click progressLeave"));
            PEER_OK(*peer, QStringLiteral("waitgone progressPage"));
            QTRY_VERIFY_WITH_TIMEOUT(atRest(*peer), 5000);
        }
        QVERIFY(filesBelow(receiveDir(QStringLiteral("b"))).isEmpty());
        // A failed send keeps the outbox.
        QCOMPARE(answerList(m_a->command(QStringLiteral("outbox"))).size(), files);

        // With the link back a send goes through. A's file manager lists that
        // file, and not the ones whose send failed.
        const QString note = sourceDir() + QStringLiteral("/note.txt");
        writeFile(note, 100, 'n');
        PEER_OK(*m_a, QStringLiteral("outbox-clear"));
        PEER_OK(*m_a, QStringLiteral("outbox-add ") + note);
        PEER_OK(*m_a, QStringLiteral("send-to ") + m_hosts.ip(QStringLiteral("b")));
        PEER_OK(*m_b, QStringLiteral("wait receivePage 10000"));
        PEER_OK(*m_b, QStringLiteral("click receiveAcceptButton"));
        PEER_OK(*m_b, QStringLiteral("waitgone progressPage 20000"));
        QTRY_VERIFY_WITH_TIMEOUT(atRest(*m_a), 10000);
        QCOMPARE(filesBelow(receiveDir(QStringLiteral("b"))).keys(), QStringList{"note.txt"});
        PEER_OK(*m_a, QStringLiteral("click navTab_fileManager"));
        PEER_OK(*m_a, QStringLiteral("wait fileManagerRowName_0"));
        QStringList listed;
        for (const QString &row : answerList(m_a->command(QStringLiteral("names fileManagerRowName_"))))
            listed << prop(*m_a, row, QStringLiteral("text"));
        // (The row before sent a note.txt too.)
        QVERIFY2(!listed.isEmpty() && listed.count(QStringLiteral("note.txt")) == listed.size(),
                 qPrintable(listed.join(QLatin1Char(' '))));
        PEER_OK(*m_a, QStringLiteral("shots file-manager-after-failed-send"));
        PEER_OK(*m_a, QStringLiteral("click navTab_connections"));
    }

    // B already has a 甲.txt: A's 甲.txt is saved beside it as 甲-2.txt, and
    // B's conversation with A and its file manager show it under that name.
    void aTakenNameIsShownAsSaved()
    {
        const QString taken = receiveDir(QStringLiteral("b")) + QStringLiteral("/甲.txt");
        {
            QFile file(taken);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("B's own");
        }
        const QString sent = sourceDir() + QStringLiteral("/甲.txt");
        writeFile(sent, 3000, 'j');
        PEER_OK(*m_a, QStringLiteral("outbox-add ") + sent);
        PEER_OK(*m_a, QStringLiteral("send-to ") + m_hosts.ip(QStringLiteral("b")));
        PEER_OK(*m_b, QStringLiteral("wait receivePage 10000"));
        PEER_OK(*m_b, QStringLiteral("click receiveAcceptButton"));
        PEER_OK(*m_b, QStringLiteral("waitgone progressPage 20000"));
        QTRY_VERIFY_WITH_TIMEOUT(atRest(*m_a), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(atRest(*m_b), 5000);
        const QMap<QString, QByteArray> expected{{QStringLiteral("甲.txt"), sha256Of(taken)},
                                                 {QStringLiteral("甲-2.txt"), sha256Of(sent)}};
        QCOMPARE(filesBelow(receiveDir(QStringLiteral("b"))), expected);

        // The conversation with A.
        PEER_OK(*m_b, QStringLiteral("click deviceRow_") + kAliasA);
        PEER_OK(*m_b, QStringLiteral("wait localChatPage"));
        QStringList shownNames;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                shownNames.clear();
                for (const QString &item : answerList(m_b->command(QStringLiteral("names localChatMessage_"))))
                    shownNames << prop(*m_b, item, QStringLiteral("fileName"));
                return shownNames.contains(QStringLiteral("甲-2.txt"));
            }(),
            5000);
        QVERIFY2(!shownNames.contains(QStringLiteral("甲.txt")), qPrintable(shownNames.join(' ')));
        PEER_OK(*m_b, QStringLiteral("shots conversation-numbered-file"));

        // The file manager.
        PEER_OK(*m_b, QStringLiteral("click navTab_fileManager"));
        PEER_OK(*m_b, QStringLiteral("wait fileManagerRowName_0"));
        QCOMPARE(prop(*m_b, QStringLiteral("fileManagerRowName_0"), QStringLiteral("text")),
                 QStringLiteral("甲-2.txt"));
        PEER_OK(*m_b, QStringLiteral("shots file-manager-numbered-file"));
        PEER_OK(*m_b, QStringLiteral("click navTab_connections"));
    }
};

QTEST_GUILESS_MAIN(TransferE2ETest)
#include "tst_transfer_e2e.moc"
