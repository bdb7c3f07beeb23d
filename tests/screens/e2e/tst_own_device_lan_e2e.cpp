// Two instances of one account on two test hosts, on the defaults (加密 off:
// the local network over plain HTTP, where nothing proves either device to
// be the account's), with the fake cloud on a third host. Each lists the
// other once, in its own row, marked 未验证; from that row's conversation
// the person sends texts and files over the local network by choosing
// "局域网", both ways: each side shows what went and came marked with the
// address, in the conversation and the row's last-message line, the other
// person is asked for the files, and nothing of it enters the account's
// conversation. "自动" sends nothing to the unverified device: it goes by
// cloud. Needs root and the ip tool; run it inside `unshare -n`.

#include "support/host_process.h"
#include "support/test_hosts.h"

#include "account_e2e.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <memory>

using kvr::test::HostProcess;
using kvr::test::TestHosts;
using namespace kvr::test::e2e;

namespace {

const QString kAliasA = QStringLiteral("Alpha");
const QString kAliasB = QStringLiteral("Bravo");

} // namespace

class OwnDeviceLanE2ETest : public QObject, public PeerHosts {
    Q_OBJECT

    std::unique_ptr<HostProcess> m_cloud;
    std::unique_ptr<HostProcess> m_a;
    std::unique_ptr<HostProcess> m_b;
    QString m_cloudUrl;

    QString ip(const QString &host) const { return m_hosts.ip(host); }

    // Whether the account's conversations the peer keeps hold the text.
    static bool accountHolds(HostProcess &peer, const QString &text)
    {
        return peer.command(QStringLiteral("state imMsgProvider")).contains(text);
    }

    // The last-message line of the peer's one device row (the other instance's).
    static QString rowPreview(HostProcess &peer)
    {
        return prop(peer, QStringLiteral("deviceRowSubtitle"), QStringLiteral("text"));
    }

    // `from` sends the text over the local network from the conversation
    // with `to`; it shows there once, delivered and marked as gone to the
    // unverified address, and on `to` once, in the conversation with
    // `from`, marked as come from `from`'s address, as is `to`'s row line.
    void textGoesMarked(HostProcess &from, const QString &fromHost, HostProcess &to, const QString &toHost,
                        const QString &text)
    {
        typeAndSend(from, text);
        PEER_OK(from, QStringLiteral("waittext ") + text);
        QStringList sent;
        QTRY_COMPARE((sent = messageIds(from, text)).size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(prop(from, QStringLiteral("imMessage_") + sent.first(), QStringLiteral("status")),
                                  QStringLiteral("1"), 15000);
        QCOMPARE(prop(from, QStringLiteral("imMessage_") + sent.first(), QStringLiteral("sourceText")),
                 QStringLiteral("局域网"));
        QCOMPARE(prop(from, QStringLiteral("imMessageOrigin_") + sent.first(), QStringLiteral("text")),
                 QStringLiteral("未验证 · 发往 ") + ip(toHost));

        QStringList received;
        QTRY_COMPARE_WITH_TIMEOUT((received = messageIds(to, text)).size(), 1, 10000);
        QCOMPARE(prop(to, QStringLiteral("imMessageOrigin_") + received.first(), QStringLiteral("text")),
                 QStringLiteral("未验证 · 来自 ") + ip(fromHost));
        QTRY_COMPARE(rowPreview(to), QStringLiteral("未验证 · 来自 %1：%2").arg(ip(fromHost), text));
        QTRY_COMPARE(rowPreview(from), QStringLiteral("未验证 · 发往 %1：%2").arg(ip(toHost), text));
        // Kept in the local-network history alone.
        QVERIFY(!accountHolds(from, text));
        QVERIFY(!accountHolds(to, text));
    }

    // `from` sends a file over the local network; `to`'s person is asked
    // and accepts, and both sides show it marked.
    void fileGoesMarkedOnceAccepted(HostProcess &from, const QString &fromHost, HostProcess &to, const QString &toHost,
                                    const QString &name, qint64 size)
    {
        const QString path = sourceDir() + QLatin1Char('/') + name;
        writeFile(path, size, name.at(0).toLatin1());
        const QStringList filesBeforeFrom = fileMessageIds(from);
        const QStringList filesBeforeTo = fileMessageIds(to);
        PEER_OK(from, QStringLiteral("drop ") + path);
        QTRY_COMPARE(from.command(QStringLiteral("outbox")), QStringLiteral("ok [\"%1\"]").arg(name));
        PEER_OK(from, QStringLiteral("click chatInputSend"));

        // Offered by a device that does not prove itself: its person decides.
        PEER_OK(to, QStringLiteral("wait receivePage 10000"));
        PEER_OK(to, QStringLiteral("waittext 想要发送给你一个文件。"));
        PEER_OK(to, QStringLiteral("click receiveAcceptButton"));
        QTRY_COMPARE_WITH_TIMEOUT(filesBelow(receiveDir(toHost)).value(name), sha256Of(path), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(from.command(QStringLiteral("outbox")), QStringLiteral("ok []"), 10000);

        const auto added = [](HostProcess &peer, const QStringList &before) {
            QStringList now = fileMessageIds(peer);
            for (const QString &id : before)
                now.removeAll(id);
            return now;
        };
        QStringList sent;
        QTRY_COMPARE_WITH_TIMEOUT((sent = added(from, filesBeforeFrom)).size(), 1, 10000);
        QStringList received;
        QTRY_COMPARE_WITH_TIMEOUT((received = added(to, filesBeforeTo)).size(), 1, 10000);
        QCOMPARE(prop(from, QStringLiteral("imFileName_") + sent.first(), QStringLiteral("text")), name);
        QCOMPARE(prop(to, QStringLiteral("imFileName_") + received.first(), QStringLiteral("text")), name);
        QTRY_COMPARE(prop(from, QStringLiteral("imMessageOrigin_") + sent.first(), QStringLiteral("text")),
                     QStringLiteral("未验证 · 发往 ") + ip(toHost));
        QCOMPARE(prop(to, QStringLiteral("imMessageOrigin_") + received.first(), QStringLiteral("text")),
                 QStringLiteral("未验证 · 来自 ") + ip(fromHost));
        QTRY_COMPARE(rowPreview(to), QStringLiteral("未验证 · 来自 %1：[接收] 文件").arg(ip(fromHost)));
        QVERIFY(!accountHolds(from, name));
        QVERIFY(!accountHolds(to, name));
    }

public:
    OwnDeviceLanE2ETest() : PeerHosts(QStringLiteral("10.79.30")) {}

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
        // The defaults: plain HTTP.
        startPeersOnHosts(m_a, kAliasA, m_b, kAliasB, {QStringLiteral("--cloud"), m_cloudUrl});
        if (QTest::currentTestFailed())
            return;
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

    // Each lists the other once, online and marked; its conversation says
    // what would verify it and where a send goes.
    void theOwnRowSaysWhereASendGoes()
    {
        for (auto [peer, other, otherHost] : {std::tuple{m_a.get(), kAliasB, QStringLiteral("b")},
                                              std::tuple{m_b.get(), kAliasA, QStringLiteral("a")}}) {
            QTRY_COMPARE_WITH_TIMEOUT(answerList(peer->command(QStringLiteral("names deviceRow_"))),
                                      QStringList{QStringLiteral("deviceRow_") + other}, 15000);
            QTRY_COMPARE(prop(*peer, QStringLiteral("deviceRowState"), QStringLiteral("text")), QStringLiteral("在线"));
            QCOMPARE(prop(*peer, QStringLiteral("deviceRowUnverified"), QStringLiteral("text")),
                     QStringLiteral("未验证"));
            openConversation(*peer, other);
            QTRY_COMPARE(prop(*peer, QStringLiteral("chatInputLanPresence"), QStringLiteral("text")),
                         QStringLiteral("未验证"));
            QTRY_COMPARE(prop(*peer, QStringLiteral("chatInputLanHint"), QStringLiteral("text")),
                         QStringLiteral("此设备关闭了「加密」，局域网无法验证它：在该设备的设置中打开「加密」后即可"
                                        "验证。以「局域网」方式发送会发往 %1（未验证），「自动」方式经广域网发送")
                             .arg(ip(otherHost)));
        }
    }

    // "自动" sends nothing to a device that does not prove itself: the text
    // goes by cloud, and B has nothing of it until it syncs.
    void autoGoesByTheCloud()
    {
        QCOMPARE(prop(*m_a, QStringLiteral("chatInputModeLabel"), QStringLiteral("text")),
                 QStringLiteral("传输方式：自动"));
        const QString text = QStringLiteral("自动方式的一句");
        typeAndSend(*m_a, text);
        PEER_OK(*m_a, QStringLiteral("waittext ") + text);
        const QString id = messageId(*m_a, text);
        QVERIFY(!id.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(prop(*m_a, QStringLiteral("imMessage_") + id, QStringLiteral("status")),
                                  QStringLiteral("1"), 15000);
        QCOMPARE(prop(*m_a, QStringLiteral("imMessage_") + id, QStringLiteral("sourceText")), QStringLiteral("广域网"));
        QVERIFY(accountHolds(*m_a, text));
        QVERIFY(!answerList(m_b->command(QStringLiteral("texts"))).contains(text));
        PEER_OK(*m_b, QStringLiteral("click fileHelperSync"));
        PEER_OK(*m_b, QStringLiteral("waittext ") + text + QStringLiteral(" 10000"));
    }

    // "局域网" chosen on both: a text each way, marked on both sides.
    void textsGoBothWaysOverTheLan()
    {
        chooseMode(*m_a, QStringLiteral("local"), QStringLiteral("局域网"));
        chooseMode(*m_b, QStringLiteral("local"), QStringLiteral("局域网"));
        if (QTest::currentTestFailed())
            return;
        textGoesMarked(*m_a, QStringLiteral("a"), *m_b, QStringLiteral("b"), QStringLiteral("从A经局域网的一句"));
        if (QTest::currentTestFailed())
            return;
        textGoesMarked(*m_b, QStringLiteral("b"), *m_a, QStringLiteral("a"), QStringLiteral("B的回复"));
    }

    // A file each way: the other person is asked, and both sides show it marked.
    void filesGoBothWaysOnceTheOtherPersonAccepts()
    {
        fileGoesMarkedOnceAccepted(*m_a, QStringLiteral("a"), *m_b, QStringLiteral("b"), QStringLiteral("alpha.bin"),
                                   300 * 1024 + 7);
        if (QTest::currentTestFailed())
            return;
        fileGoesMarkedOnceAccepted(*m_b, QStringLiteral("b"), *m_a, QStringLiteral("a"), QStringLiteral("bravo.dat"),
                                   2345);
    }
};

QTEST_GUILESS_MAIN(OwnDeviceLanE2ETest)
#include "tst_own_device_lan_e2e.moc"
