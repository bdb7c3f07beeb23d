// Network settings changed through the screens of one instance reach a full
// instance on another test host: after the restart button, the peer finds
// the new scheme and the new port at once, without looking again. A device
// that can no longer prove itself (加密 switched off, a new address on plain
// HTTP) is still heard both ways, its texts marked as not verified.
// Needs root and the ip tool; run it inside `unshare -n`.

#include "support/host_process.h"
#include "support/test_hosts.h"

#include "e2e_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTest>

#include <optional>

using kvr::test::HostProcess;
using kvr::test::TestHosts;
using namespace kvr::test::e2e;

namespace {

const QString kAliasA = QStringLiteral("Alpha");
const QString kAliasB = QStringLiteral("Bravo");

// The record the peer keeps of the device with this alias.
QJsonObject deviceSeenBy(HostProcess &peer, const QString &alias)
{
    for (const QJsonValue &v : answerValue(peer.command(QStringLiteral("devices"))).toArray()) {
        if (v.toObject().value(QStringLiteral("alias")).toString() == alias)
            return v.toObject();
    }
    return {};
}

} // namespace

class SettingsE2ETest : public QObject, public PeerHosts {
    Q_OBJECT

    std::unique_ptr<HostProcess> m_a;
    std::unique_ptr<HostProcess> m_b;

    // The UDP ports bound on the host's wildcard address (its multicast
    // listener's own port among them; the ports where it hears the devices
    // it knows are bound to the group's address).
    QSet<int> udpPorts(const QString &host)
    {
        QProcess ss;
        ss.start(QStringLiteral("ip"),
                 {QStringLiteral("netns"), QStringLiteral("exec"), m_hosts.ns(host), QStringLiteral("ss"),
                  QStringLiteral("-Hlun")});
        ss.waitForFinished(10000);
        QSet<int> ports;
        for (const QString &line : QString::fromUtf8(ss.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            const QStringList columns = line.simplified().split(QLatin1Char(' '));
            if (columns.size() >= 4 && columns.at(3).section(QLatin1Char(':'), 0, -2) != QLatin1String("224.0.0.167"))
                ports << columns.at(3).section(QLatin1Char(':'), -1).toInt();
        }
        return ports;
    }

    // Switches 加密 on or off in the peer's network settings and restarts its
    // server, through its screens, and comes back to its home page.
    void switchEncryption(HostProcess &peer, bool on) { changeNetwork(peer, 0, on); }

    // Types a new port (0: keeps it) and, unless it is so already, turns 加密
    // on or off (none: leaves it) in the peer's network settings, restarts
    // its server through its screens and comes back to its home page.
    void changeNetwork(HostProcess &peer, int port, std::optional<bool> https)
    {
        PEER_OK(peer, QStringLiteral("click navSettings"));
        PEER_OK(peer, QStringLiteral("click settingsNetworkRow"));
        PEER_OK(peer, QStringLiteral("wait networkSettingsPage"));
        if (port) {
            PEER_OK(peer, QStringLiteral("click networkPortField"));
            PEER_OK(peer, QStringLiteral("key Ctrl+A"));
            PEER_OK(peer, QStringLiteral("type ") + QString::number(port));
        }
        if (https) {
            QCOMPARE(prop(peer, QStringLiteral("networkHttpsSwitch"), QStringLiteral("checked")),
                     *https ? QStringLiteral("false") : QStringLiteral("true"));
            PEER_OK(peer, QStringLiteral("click networkHttpsSwitch"));
            if (!*https) {
                PEER_OK(peer, QStringLiteral("wait encryptionDisabledNoticeText"));
                PEER_OK(peer, QStringLiteral("click encryptionDisabledNoticeClose"));
                PEER_OK(peer, QStringLiteral("waitgone encryptionDisabledNoticeText"));
            }
        }
        PEER_OK(peer, QStringLiteral("wait networkRestartHint"));
        PEER_OK(peer, QStringLiteral("click networkRestart"));
        PEER_OK(peer, QStringLiteral("waitgone networkRestartHint"));
        PEER_OK(peer, QStringLiteral("click networkSettingsBarBack"));
        PEER_OK(peer, QStringLiteral("waitgone networkSettingsPage"));
        PEER_OK(peer, QStringLiteral("click settingsTabBarBack"));
        PEER_OK(peer, QStringLiteral("waitgone settingsTabBar"));
    }

    // Whether 加密 is on in the peer's network settings, as its switch shows.
    bool encryptionOn(HostProcess &peer)
    {
        bool on = false;
        [&] {
            PEER_OK(peer, QStringLiteral("click navSettings"));
            PEER_OK(peer, QStringLiteral("click settingsNetworkRow"));
            PEER_OK(peer, QStringLiteral("wait networkSettingsPage"));
            on = prop(peer, QStringLiteral("networkHttpsSwitch"), QStringLiteral("checked")) == QLatin1String("true");
            PEER_OK(peer, QStringLiteral("click networkSettingsBarBack"));
            PEER_OK(peer, QStringLiteral("waitgone networkSettingsPage"));
            PEER_OK(peer, QStringLiteral("click settingsTabBarBack"));
            PEER_OK(peer, QStringLiteral("waitgone settingsTabBar"));
        }();
        return on;
    }

    // The peer's connections list shows the device online, marked 未验证.
    void showsMarkedRow(HostProcess &peer, const QString &alias)
    {
        PEER_OK(peer, QStringLiteral("click navTab_connections"));
        QTRY_COMPARE(prop(peer, QStringLiteral("deviceRowTitle"), QStringLiteral("text")), alias);
        QTRY_COMPARE(prop(peer, QStringLiteral("deviceRowState"), QStringLiteral("text")), QStringLiteral("在线"));
        QTRY_COMPARE(prop(peer, QStringLiteral("deviceRowUnverified"), QStringLiteral("text")),
                     QStringLiteral("未验证"));
    }

    // Types the text into the open conversation and sends it.
    void sendText(HostProcess &peer, const QString &text)
    {
        PEER_OK(peer, QStringLiteral("click chatInputField"));
        PEER_OK(peer, QStringLiteral("type ") + text);
        PEER_OK(peer, QStringLiteral("key Return"));
    }

    // Opens the conversation with the other device and sends a text from
    // it, which reaches the other device's clipboard.
    void textReaches(HostProcess &from, const QString &alias, HostProcess &to, const QString &text)
    {
        PEER_OK(from, QStringLiteral("click navTab_connections"));
        PEER_OK(from, QStringLiteral("click deviceRow_") + alias);
        PEER_OK(from, QStringLiteral("wait localChatPage"));
        sendText(from, text);
        QTRY_COMPARE_WITH_TIMEOUT(answerValue(to.command(QStringLiteral("clipboard"))).toString(), text, 10000);
    }

    // ⟳ on the peer's connections tab shows the other device online.
    void rescanShowsOnline(HostProcess &peer, const QString &alias)
    {
        PEER_OK(peer, QStringLiteral("click navTab_connections"));
        PEER_OK(peer, QStringLiteral("click headerRefresh"));
        QTRY_COMPARE_WITH_TIMEOUT(prop(peer, QStringLiteral("deviceRowState"), QStringLiteral("text")),
                                  QStringLiteral("在线"), 15000);
        QCOMPARE(prop(peer, QStringLiteral("deviceRowTitle"), QStringLiteral("text")), alias);
    }

    // Opens the conversation with `alias` from its row in the connections list.
    void openConversation(HostProcess &peer, const QString &alias)
    {
        PEER_OK(peer, QStringLiteral("click navTab_connections"));
        PEER_OK(peer, QStringLiteral("click deviceRow_") + alias);
        PEER_OK(peer, QStringLiteral("wait localChatPage"));
    }

    // How a received text whose sender could not be proven is marked.
    static QString unprovenMark(const QString &address) { return QStringLiteral("未验证 · 来自 ") + address; }

    // The text `id` as the peer shows it: the mark under it, none when empty.
    void showsMark(HostProcess &peer, const QString &id, const QString &mark)
    {
        QTRY_COMPARE(prop(peer, QStringLiteral("messageOrigin_") + id, QStringLiteral("visible")),
                     mark.isEmpty() ? QStringLiteral("false") : QStringLiteral("true"));
        if (!mark.isEmpty())
            QCOMPARE(prop(peer, QStringLiteral("messageOrigin_") + id, QStringLiteral("text")), mark);
    }

    // Whether the peer's open conversation says its device is not verified
    // now, at `address` (empty: it does not).
    void showsUnverified(HostProcess &peer, const QString &address)
    {
        QTRY_COMPARE(prop(peer, QStringLiteral("localChatUnverified"), QStringLiteral("visible")),
                     address.isEmpty() ? QStringLiteral("false") : QStringLiteral("true"));
        if (!address.isEmpty())
            QVERIFY(prop(peer, QStringLiteral("localChatUnverified"), QStringLiteral("text")).contains(address));
    }

    // `from` sends the text from its open conversation with `to`, which has
    // its conversation with `from` open: it arrives and is sent (neither
    // failed nor refused), and `to` shows it with `mark` (none when empty;
    // not looked at when absent). Answers its id.
    QString textArrives(HostProcess &from, HostProcess &to, const QString &text, const std::optional<QString> &mark)
    {
        sendText(from, text);
        [&] { PEER_OK(to, QStringLiteral("waittext ") + text); }();
        if (QTest::currentTestFailed())
            qWarning().noquote() << "sender:" << from.command(QStringLiteral("texts")) << from.tail(30);
        const QString id = awaitTextMessageId(to, text);
        [&] {
            QVERIFY2(!id.isEmpty(), qPrintable(to.command(QStringLiteral("texts"))));
            if (mark)
                showsMark(to, id, *mark);
            QTRY_COMPARE(prop(from, QStringLiteral("localChatMessage_") + id, QStringLiteral("status")),
                         QStringLiteral("1"));
        }();
        return id;
    }

    // The peer ends and starts again over its home, and finds `other` again.
    void restart(std::unique_ptr<HostProcess> &peer, const QString &host, const QString &alias, const QString &other)
    {
        PEER_OK(*peer, QStringLiteral("quit"));
        peer.reset();
        peer = startPeer(host, alias);
        QVERIFY2(peer->waitFor(QStringLiteral("ready"), 20000).startsWith(QLatin1String("ready")),
                 qPrintable(peer->tail()));
        PEER_OK(*peer, QStringLiteral("waitdevice ") + other + QStringLiteral(" 10000"));
    }

public:
    SettingsE2ETest() : PeerHosts(QStringLiteral("10.84.0")) {}

private slots:
    void initTestCase()
    {
        if (const QString reason = TestHosts::unavailableReason(); !reason.isEmpty())
            KVR_SKIP_MISSING_TOOL(reason);
        startPeerPair(m_a, kAliasA, m_b, kAliasB);
        if (QTest::currentTestFailed())
            return;
    }

    void cleanupTestCase()
    {
        m_a.reset();
        m_b.reset();
    }

    // On the defaults (plain HTTP, where an address is all that tells a
    // device) B gets a new address, as a new lease gives it, and announces
    // itself from there. A cannot tell it is B and hears it all the same:
    // B's texts arrive marked with the new address, A's reach B there, and
    // so after A restarts. With its old address back, B is B again.
    void aNewAddressOnPlainHttpKeepsTheConversation()
    {
        QVERIFY(!deviceSeenBy(*m_a, kAliasB).value(QStringLiteral("https")).toBool());
        openConversation(*m_a, kAliasB);
        openConversation(*m_b, kAliasA);
        textArrives(*m_b, *m_a, QStringLiteral("B to A before the new lease"), QString());
        textArrives(*m_a, *m_b, QStringLiteral("A to B before the new lease"), QString());
        if (QTest::currentTestFailed())
            return;

        const QString home = m_hosts.ip(QStringLiteral("b"));
        const QString leased = home.section(QLatin1Char('.'), 0, 2) + QStringLiteral(".12");
        QVERIFY(m_hosts.replaceAddress(QStringLiteral("b"), leased));
        auto restoreAddress = qScopeGuard([this, home] { m_hosts.replaceAddress(QStringLiteral("b"), home); });
        QTRY_COMPARE_WITH_TIMEOUT(deviceSeenBy(*m_a, kAliasB).value(QStringLiteral("ip")).toString(), leased, 20000);
        showsUnverified(*m_a, leased);
        // Where a reply goes, and what would verify B again: back at its
        // address, or its certificate.
        const QString note = prop(*m_a, QStringLiteral("localChatUnverified"), QStringLiteral("text"));
        QVERIFY2(note.contains(QStringLiteral("你的回复会发往 ") + leased) &&
                     note.contains(QStringLiteral("它回到 %1 或在设置中打开「加密」后即可再次验证").arg(home)),
                 qPrintable(note));
        const QString fromLease =
            textArrives(*m_b, *m_a, QStringLiteral("B to A from its new address"), unprovenMark(leased));
        textArrives(*m_a, *m_b, QStringLiteral("A to B at its new address"), QString());
        if (QTest::currentTestFailed())
            return;

        restart(m_a, QStringLiteral("a"), kAliasA, kAliasB);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(deviceSeenBy(*m_a, kAliasB).value(QStringLiteral("ip")).toString(), leased, 10000);
        openConversation(*m_a, kAliasB);
        showsUnverified(*m_a, leased);
        showsMark(*m_a, fromLease, unprovenMark(leased));
        textArrives(*m_b, *m_a, QStringLiteral("B to A after A restarted"), unprovenMark(leased));
        textArrives(*m_a, *m_b, QStringLiteral("A to B after A restarted"), QString());
        if (QTest::currentTestFailed())
            return;

        restoreAddress.dismiss();
        QVERIFY(m_hosts.replaceAddress(QStringLiteral("b"), home));
        QTRY_COMPARE_WITH_TIMEOUT(deviceSeenBy(*m_a, kAliasB).value(QStringLiteral("ip")).toString(), home, 20000);
        showsUnverified(*m_a, QString());
        textArrives(*m_b, *m_a, QStringLiteral("B to A at its old address again"), QString());
    }

    // One instance switches 加密 on in its settings and restarts its server
    // (the switcher); the other, which knows it and has its conversation
    // open, finds it over HTTPS within seconds without looking again, and a
    // text sent from that conversation reaches it. Then it switches 加密 off
    // again: the same over plain HTTP. Both ways round, and six switches in a
    // row: each is followed, however soon after the last.
    void aSchemeSwitchKeepsThePeerReachable_data()
    {
        QTest::addColumn<bool>("aSwitches");
        QTest::addColumn<int>("switches");
        QTest::newRow("A switches, B sends") << true << 3;
        QTest::newRow("B switches six times in a row, A sends") << false << 6;
    }
    void aSchemeSwitchKeepsThePeerReachable()
    {
        QFETCH(bool, aSwitches);
        QFETCH(int, switches);
        HostProcess &switcher = aSwitches ? *m_a : *m_b;
        HostProcess &sender = aSwitches ? *m_b : *m_a;
        const QString switcherAlias = aSwitches ? kAliasA : kAliasB;
        PEER_OK(sender, QStringLiteral("click navTab_connections"));
        PEER_OK(sender, QStringLiteral("click deviceRow_") + switcherAlias);
        PEER_OK(sender, QStringLiteral("wait localChatPage"));

        // On, off and on again: each switch, not only the first, makes it
        // known, and the sender's connection kept from the first switch is
        // found gone by the third.
        for (int round = 1; round <= switches; ++round) {
            const bool https = round % 2 == 1;
            switchEncryption(switcher, https);
            if (QTest::currentTestFailed())
                return;
            QTRY_VERIFY2_WITH_TIMEOUT(
                deviceSeenBy(sender, switcherAlias).value(QStringLiteral("https")).toBool() == https,
                qPrintable(sender.command(QStringLiteral("devices")) + QLatin1Char('\n') + sender.tail(20)), 5000);
            const QString text = QStringLiteral("over %1 to %2, switch %3")
                                     .arg(https ? QStringLiteral("https") : QStringLiteral("http"), switcherAlias)
                                     .arg(round);
            sendText(sender, text);
            QTRY_COMPARE_WITH_TIMEOUT(answerValue(switcher.command(QStringLiteral("clipboard"))).toString(), text,
                                      10000);
        }
    }

    // 加密 is each device's own choice, and the product works without it. B,
    // known to A by its certificate, switches it off where it is known: B
    // still proves itself there with its certificate on A's HTTPS, so neither
    // its texts nor A's conversation call it unverified. Then A switches it off
    // too: neither can tell who sends, and each shows the other's texts as
    // not verified, with the address they came from. Every text arrives,
    // both ways, across B's restart and then A's (which knows B as its
    // history stored it). With 加密 on again on B, A can tell again.
    void switchingEncryptionOffKeepsTheConversation()
    {
        for (HostProcess *peer : {m_a.get(), m_b.get()}) {
            PEER_OK(*peer, QStringLiteral("click navSettings"));
            PEER_OK(*peer, QStringLiteral("click settingsNetworkRow"));
            PEER_OK(*peer, QStringLiteral("wait networkSettingsPage"));
            const bool on =
                prop(*peer, QStringLiteral("networkHttpsSwitch"), QStringLiteral("checked")) == QLatin1String("true");
            PEER_OK(*peer, QStringLiteral("click networkSettingsBarBack"));
            PEER_OK(*peer, QStringLiteral("waitgone networkSettingsPage"));
            PEER_OK(*peer, QStringLiteral("click settingsTabBarBack"));
            PEER_OK(*peer, QStringLiteral("waitgone settingsTabBar"));
            if (!on)
                switchEncryption(*peer, true);
            if (QTest::currentTestFailed())
                return;
        }
        QTRY_VERIFY2_WITH_TIMEOUT(
            deviceSeenBy(*m_a, kAliasB).value(QStringLiteral("https")).toBool(),
            qPrintable(m_a->command(QStringLiteral("devices")) + QLatin1Char('\n') + m_a->tail(20)), 5000);
        QTRY_VERIFY2_WITH_TIMEOUT(
            deviceSeenBy(*m_b, kAliasA).value(QStringLiteral("https")).toBool(),
            qPrintable(m_b->command(QStringLiteral("devices")) + QLatin1Char('\n') + m_b->tail(20)), 5000);
        const QString addressA = m_hosts.ip(QStringLiteral("a"));
        const QString addressB = m_hosts.ip(QStringLiteral("b"));
        openConversation(*m_a, kAliasB);
        openConversation(*m_b, kAliasA);
        showsUnverified(*m_a, QString());
        const QString proven = textArrives(*m_b, *m_a, QStringLiteral("B to A, both encrypted"), QString());
        if (QTest::currentTestFailed())
            return;

        switchEncryption(*m_b, false);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(!deviceSeenBy(*m_a, kAliasB).value(QStringLiteral("https")).toBool(), 5000);
        openConversation(*m_a, kAliasB);
        openConversation(*m_b, kAliasA);
        showsUnverified(*m_a, QString());
        showsUnverified(*m_b, QString());
        textArrives(*m_b, *m_a, QStringLiteral("B to A, B unencrypted"), QString());
        showsUnverified(*m_a, QString());
        textArrives(*m_a, *m_b, QStringLiteral("A to B, B unencrypted"), QString());
        if (QTest::currentTestFailed())
            return;

        switchEncryption(*m_a, false);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(!deviceSeenBy(*m_b, kAliasA).value(QStringLiteral("https")).toBool(), 5000);
        openConversation(*m_a, kAliasB);
        openConversation(*m_b, kAliasA);
        showsUnverified(*m_b, addressA);
        const QString unverified =
            textArrives(*m_b, *m_a, QStringLiteral("B to A, both unencrypted"), unprovenMark(addressB));
        textArrives(*m_a, *m_b, QStringLiteral("A to B, both unencrypted"), unprovenMark(addressA));
        if (QTest::currentTestFailed())
            return;

        // B, which switched 加密 off, restarts: both still tell it is not
        // verified, and what came before shows as it came.
        restart(m_b, QStringLiteral("b"), kAliasB, kAliasA);
        if (QTest::currentTestFailed())
            return;
        openConversation(*m_a, kAliasB);
        openConversation(*m_b, kAliasA);
        showsUnverified(*m_a, addressB);
        showsUnverified(*m_b, addressA);
        showsMark(*m_a, proven, QString());
        showsMark(*m_a, unverified, unprovenMark(addressB));
        textArrives(*m_a, *m_b, QStringLiteral("A to B, both unencrypted, B restarted"), unprovenMark(addressA));
        textArrives(*m_b, *m_a, QStringLiteral("B to A, both unencrypted, B restarted"), unprovenMark(addressB));
        if (QTest::currentTestFailed())
            return;

        // A restarts too: it knows B as its history stored it, and marks B's
        // texts as its conversation says; nothing is refused, nothing lost.
        restart(m_a, QStringLiteral("a"), kAliasA, kAliasB);
        if (QTest::currentTestFailed())
            return;
        // Once A has heard where B serves now (its history may hold B over HTTPS).
        QTRY_VERIFY_WITH_TIMEOUT(!deviceSeenBy(*m_a, kAliasB).value(QStringLiteral("https")).toBool(), 10000);
        openConversation(*m_a, kAliasB);
        showsMark(*m_a, unverified, unprovenMark(addressB));
        const bool stillUnverified =
            prop(*m_a, QStringLiteral("localChatUnverified"), QStringLiteral("visible")) == QLatin1String("true");
        textArrives(*m_b, *m_a, QStringLiteral("B to A, both unencrypted, both restarted"),
                    stillUnverified ? unprovenMark(addressB) : QString());
        textArrives(*m_a, *m_b, QStringLiteral("A to B, both unencrypted, both restarted"), unprovenMark(addressA));
        if (QTest::currentTestFailed())
            return;

        switchEncryption(*m_b, true);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(deviceSeenBy(*m_a, kAliasB).value(QStringLiteral("https")).toBool(), 5000);
        openConversation(*m_a, kAliasB);
        openConversation(*m_b, kAliasA);
        showsUnverified(*m_a, QString());
        textArrives(*m_b, *m_a, QStringLiteral("B to A, B encrypted again"), QString());
    }

    // B, known to A by its certificate, switches 加密 off, and so does A;
    // then B gets a new address, as a new lease gives it: a common home case,
    // where nothing can prove B any more. A still answers B where B is now:
    // its row shows B there, online and marked 未验证; its conversation
    // names the address a reply goes to and what would verify B again; and
    // A's replies reach B there, after A restarts and after ⟳ too. With 加密
    // on again, B proves itself where it is.
    void aDeviceThatDroppedItsCertificateAndMovedIsAnsweredWhereItIs()
    {
        if (!encryptionOn(*m_b))
            switchEncryption(*m_b, true);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(deviceSeenBy(*m_a, kAliasB).value(QStringLiteral("https")).toBool(), 10000);
        openConversation(*m_a, kAliasB);
        openConversation(*m_b, kAliasA);
        showsUnverified(*m_a, QString());
        // (How B tells A's texts is not what this test looks at.)
        textArrives(*m_a, *m_b, QStringLiteral("A to B, B proven"), std::nullopt);
        if (QTest::currentTestFailed())
            return;

        switchEncryption(*m_b, false);
        if (encryptionOn(*m_a))
            switchEncryption(*m_a, false);
        if (QTest::currentTestFailed())
            return;
        const QString home = m_hosts.ip(QStringLiteral("b"));
        const QString leased = home.section(QLatin1Char('.'), 0, 2) + QStringLiteral(".13");
        QVERIFY(m_hosts.replaceAddress(QStringLiteral("b"), leased));
        auto restoreAddress = qScopeGuard([this, home] { m_hosts.replaceAddress(QStringLiteral("b"), home); });
        QTRY_VERIFY2_WITH_TIMEOUT(
            deviceSeenBy(*m_a, kAliasB).value(QStringLiteral("ip")).toString() == leased &&
                !deviceSeenBy(*m_a, kAliasB).value(QStringLiteral("https")).toBool(),
            qPrintable(m_a->command(QStringLiteral("devices")) + QLatin1Char('\n') + m_a->tail(20)), 20000);
        const auto answeredWhereItIs = [&](const QString &tag) {
            showsMarkedRow(*m_a, kAliasB);
            openConversation(*m_a, kAliasB);
            openConversation(*m_b, kAliasA);
            showsUnverified(*m_a, leased);
            const QString note = prop(*m_a, QStringLiteral("localChatUnverified"), QStringLiteral("text"));
            QVERIFY2(note.contains(QStringLiteral("你的回复会发往 ") + leased) &&
                         note.contains(QStringLiteral("在设置中打开「加密」后即可再次验证")),
                     qPrintable(note));
            textArrives(*m_b, *m_a, QStringLiteral("B to A from its new address, ") + tag, unprovenMark(leased));
            textArrives(*m_a, *m_b, QStringLiteral("A to B at its new address, ") + tag, std::nullopt);
        };
        answeredWhereItIs(QStringLiteral("as it moved"));
        if (QTest::currentTestFailed())
            return;

        restart(m_a, QStringLiteral("a"), kAliasA, kAliasB);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(deviceSeenBy(*m_a, kAliasB).value(QStringLiteral("ip")).toString(), leased, 10000);
        answeredWhereItIs(QStringLiteral("A restarted"));
        if (QTest::currentTestFailed())
            return;
        rescanShowsOnline(*m_a, kAliasB);
        answeredWhereItIs(QStringLiteral("after a rescan"));
        if (QTest::currentTestFailed())
            return;

        // 加密 on again: B's certificate proves it where it is now.
        switchEncryption(*m_b, true);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(deviceSeenBy(*m_a, kAliasB).value(QStringLiteral("https")).toBool(), 10000);
        openConversation(*m_a, kAliasB);
        openConversation(*m_b, kAliasA);
        showsUnverified(*m_a, QString());
        QTRY_COMPARE(prop(*m_a, QStringLiteral("deviceRowUnverified"), QStringLiteral("visible")),
                     QStringLiteral("false"));
        textArrives(*m_b, *m_a, QStringLiteral("B to A from its new address, encrypted again"), QString());
        if (QTest::currentTestFailed())
            return;

        restoreAddress.dismiss();
        QVERIFY(m_hosts.replaceAddress(QStringLiteral("b"), home));
        QTRY_COMPARE_WITH_TIMEOUT(deviceSeenBy(*m_a, kAliasB).value(QStringLiteral("ip")).toString(), home, 20000);
    }

    // A types a new port (and switches encryption, or not), then restarts
    // its server; B, which knows A on the old port and has its conversation
    // open, finds A on the new one within seconds without looking again, and
    // a text sent from that conversation reaches A. A's discovery stays on
    // the port its server runs on while the new one is typed, digit by
    // digit, and moves with the server's restart.
    void aPortChangeKeepsThePeerReachable_data()
    {
        QTest::addColumn<bool>("switchScheme");
        QTest::newRow("another port") << false;
        QTest::newRow("another port, encryption switched") << true;
    }
    void aPortChangeKeepsThePeerReachable()
    {
        QFETCH(bool, switchScheme);
        PEER_OK(*m_b, QStringLiteral("click navTab_connections"));
        PEER_OK(*m_b, QStringLiteral("click deviceRow_") + kAliasA);
        PEER_OK(*m_b, QStringLiteral("wait localChatPage"));
        const QJsonObject before = deviceSeenBy(*m_b, kAliasA);
        const int oldPort = before.value(QStringLiteral("port")).toInt();
        const int newPort = oldPort + 101;
        QVERIFY(udpPorts(QStringLiteral("a")).contains(oldPort));

        PEER_OK(*m_a, QStringLiteral("click navSettings"));
        PEER_OK(*m_a, QStringLiteral("click settingsNetworkRow"));
        PEER_OK(*m_a, QStringLiteral("wait networkSettingsPage"));
        PEER_OK(*m_a, QStringLiteral("click networkPortField"));
        PEER_OK(*m_a, QStringLiteral("key Ctrl+A"));
        PEER_OK(*m_a, QStringLiteral("type ") + QString::number(newPort));
        const bool wasHttps =
            prop(*m_a, QStringLiteral("networkHttpsSwitch"), QStringLiteral("checked")) == QLatin1String("true");
        const bool https = switchScheme ? !wasHttps : wasHttps;
        if (switchScheme) {
            PEER_OK(*m_a, QStringLiteral("click networkHttpsSwitch"));
            if (!https) {
                PEER_OK(*m_a, QStringLiteral("wait encryptionDisabledNoticeText"));
                PEER_OK(*m_a, QStringLiteral("click encryptionDisabledNoticeClose"));
                PEER_OK(*m_a, QStringLiteral("waitgone encryptionDisabledNoticeText"));
            }
        }
        PEER_OK(*m_a, QStringLiteral("wait networkRestartHint"));
        // Typed and stored, not applied: discovery is where the server is,
        // on no port of the digits typed so far.
        QSet<int> typedPorts;
        for (int digits = 1; digits <= QString::number(newPort).size(); ++digits)
            typedPorts << QString::number(newPort).left(digits).toInt();
        QSet<int> bound = udpPorts(QStringLiteral("a"));
        QStringList listed;
        for (const int port : std::as_const(bound))
            listed << QString::number(port);
        QVERIFY2(bound.contains(oldPort) && !bound.intersects(typedPorts), qPrintable(listed.join(' ')));
        PEER_OK(*m_a, QStringLiteral("click networkRestart"));
        PEER_OK(*m_a, QStringLiteral("waitgone networkRestartHint"));
        QTRY_VERIFY_WITH_TIMEOUT((bound = udpPorts(QStringLiteral("a"))).contains(newPort), 10000);
        QVERIFY(!bound.contains(oldPort));
        PEER_OK(*m_a, QStringLiteral("click networkSettingsBarBack"));
        PEER_OK(*m_a, QStringLiteral("waitgone networkSettingsPage"));
        PEER_OK(*m_a, QStringLiteral("click settingsTabBarBack"));
        PEER_OK(*m_a, QStringLiteral("waitgone settingsTabBar"));

        // B listens on its own port, where A's announcements on the new one
        // never reach: A tells it.
        QTRY_VERIFY2_WITH_TIMEOUT(
            deviceSeenBy(*m_b, kAliasA).value(QStringLiteral("port")).toInt() == newPort,
            qPrintable(m_b->command(QStringLiteral("devices")) + QLatin1Char('\n') + m_b->tail(20)), 5000);
        QCOMPARE(deviceSeenBy(*m_b, kAliasA).value(QStringLiteral("https")).toBool(), https);
        const QString text = QStringLiteral("to %1 on port %2").arg(kAliasA).arg(newPort);
        sendText(*m_b, text);
        QTRY_COMPARE_WITH_TIMEOUT(answerValue(m_a->command(QStringLiteral("clipboard"))).toString(), text, 10000);
    }

    // B changes where it serves while A is off (or, on another port than A,
    // while A is on): A, which knows B where it served before, finds B where
    // it serves now as A starts (B hears A's announcement where B last saw
    // A, and answers), without looking again; a text from A's conversation
    // reaches B, and ⟳ on either side shows the other online.
    void aPeerThatChangedIsFoundAgain_data()
    {
        QTest::addColumn<bool>("aOff");
        QTest::addColumn<bool>("newPort");
        QTest::addColumn<bool>("switchScheme");
        QTest::newRow("B moves to another port while A is off") << true << true << false;
        QTest::newRow("B switches 加密 while A is off") << true << false << true;
        QTest::newRow("B, on another port than A, switches 加密") << false << false << true;
    }
    void aPeerThatChangedIsFoundAgain()
    {
        QFETCH(bool, aOff);
        QFETCH(bool, newPort);
        QFETCH(bool, switchScheme);
        const QJsonObject before = deviceSeenBy(*m_a, kAliasB);
        const int aPort = deviceSeenBy(*m_b, kAliasA).value(QStringLiteral("port")).toInt();
        const int bPort =
            newPort ? before.value(QStringLiteral("port")).toInt() + 7 : before.value(QStringLiteral("port")).toInt();
        const bool bHttps = before.value(QStringLiteral("https")).toBool() != switchScheme;
        // On different ports, announcements on either never reach the other.
        QVERIFY(bPort != aPort);

        if (aOff)
            m_a.reset();
        changeNetwork(*m_b, newPort ? bPort : 0, switchScheme ? std::optional<bool>(bHttps) : std::nullopt);
        if (QTest::currentTestFailed())
            return;
        if (aOff) {
            m_a = startPeer(QStringLiteral("a"), kAliasA);
            QVERIFY2(m_a->waitFor(QStringLiteral("ready"), 20000).startsWith(QLatin1String("ready")),
                     qPrintable(m_a->tail()));
        }
        QTRY_VERIFY2_WITH_TIMEOUT(
            deviceSeenBy(*m_a, kAliasB).value(QStringLiteral("port")).toInt() == bPort &&
                deviceSeenBy(*m_a, kAliasB).value(QStringLiteral("https")).toBool() == bHttps,
            qPrintable(m_a->command(QStringLiteral("devices")) + QLatin1Char('\n') + m_a->tail(20)), 10000);
        textReaches(*m_a, kAliasB, *m_b,
                    QStringLiteral("to %1 on port %2, %3").arg(kAliasB).arg(bPort).arg(QTest::currentDataTag()));
        rescanShowsOnline(*m_a, kAliasB);
        rescanShowsOnline(*m_b, kAliasA);
    }

    // A starts on another port than it served on last time: B, which knows
    // A on the old one, is told at once, and a text from B reaches A.
    void aStartOnAnotherPortTellsTheKnownPeers()
    {
        const int port = deviceSeenBy(*m_b, kAliasA).value(QStringLiteral("port")).toInt() + 3;
        m_a.reset();
        m_a = startPeer(QStringLiteral("a"), kAliasA, {QStringLiteral("--port"), QString::number(port)});
        QVERIFY2(m_a->waitFor(QStringLiteral("ready"), 20000).startsWith(QLatin1String("ready")),
                 qPrintable(m_a->tail()));
        QTRY_VERIFY2_WITH_TIMEOUT(
            deviceSeenBy(*m_b, kAliasA).value(QStringLiteral("port")).toInt() == port,
            qPrintable(m_b->command(QStringLiteral("devices")) + QLatin1Char('\n') + m_b->tail(20)), 10000);
        textReaches(*m_b, kAliasA, *m_a, QStringLiteral("to %1 on port %2 after its start").arg(kAliasA).arg(port));
    }
};

QTEST_GUILESS_MAIN(SettingsE2ETest)
#include "tst_settings_e2e.moc"
