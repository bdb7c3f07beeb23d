// Clipboard sync between two full instances of the application on two test
// hosts, each on its own X display (Xvfb), so that each has a real clipboard
// of its own: the permission asked from a device row and answered in the
// other's dialog, texts copied on one side arriving on the other's clipboard
// and clipboard tab and never sent back, and the switch turned off. Being the
// test whose instances have a real X window, it also reads their titles.
// Needs root, the ip tool and xvfb-run; run it inside `unshare -n`.

#include "support/host_process.h"
#include "support/test_hosts.h"

#include "e2e_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using kvr::test::HostProcess;
using kvr::test::TestHosts;
using namespace kvr::test::e2e;

namespace {

const QString kAliasA = QStringLiteral("Alpha");
const QString kAliasB = QStringLiteral("Bravo");

} // namespace

class ClipboardE2ETest : public QObject, public PeerHosts {
    Q_OBJECT

    std::unique_ptr<HostProcess> m_a;
    std::unique_ptr<HostProcess> m_b;

    // An instance on its own X server, so that the two clipboards are apart,
    // and with its own session bus, as in a desktop session: without one,
    // libdbus on an X display forks dbus-launch from the running instance,
    // which can hang a sanitized process (a fork of a threaded process).
    std::unique_ptr<HostProcess> startOnDisplay(const QString &host, const QString &alias)
    {
        const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
        return startPeerProgram(host, QStringLiteral("env"),
                                QStringList{QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("dbus-run-session"),
                                            QStringLiteral("--"), xvfbRun, QStringLiteral("-a"), QStringLiteral("-s"),
                                            QStringLiteral("-screen 0 1280x1024x24"),
                                            QCoreApplication::applicationDirPath() + QStringLiteral("/qml_peer"),
                                            QStringLiteral("--home"), home(host), QStringLiteral("--alias"), alias,
                                            QStringLiteral("--receive-dir"), receiveDir(host)});
    }
    static QStringList historyTexts(HostProcess &peer)
    {
        QStringList texts;
        for (const QJsonValue &item :
             answerValue(peer.command(QStringLiteral("state clipboardHistoryProvider"))).toArray())
            texts << item.toObject().value(QStringLiteral("content")).toString();
        return texts;
    }
    static QString clipboard(HostProcess &peer)
    {
        return answerValue(peer.command(QStringLiteral("clipboard"))).toString();
    }
    static bool allows(HostProcess &peer, const QString &did)
    {
        return answerValue(peer.command(QStringLiteral("state deviceSettingProvider")))
            .toObject()
            .value(did)
            .toObject()
            .value(QStringLiteral("allowed"))
            .toBool();
    }
    // False during the one-second pause after a received content is put on
    // the clipboard: a copy made then is not sent on.
    static bool listening(HostProcess &peer)
    {
        return answerValue(peer.command(QStringLiteral("state clipboardNotifier"))).toBool();
    }
    static QString didOf(HostProcess &peer)
    {
        return answerValue(peer.command(QStringLiteral("state deviceFullInfoProvider")))
            .toObject()
            .value(QStringLiteral("did"))
            .toString();
    }

public:
    ClipboardE2ETest() : PeerHosts(QStringLiteral("10.81.0")) {}

private slots:
    void initTestCase()
    {
        if (const QString reason = TestHosts::unavailableReason(); !reason.isEmpty())
            KVR_SKIP_MISSING_TOOL(reason);
        if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty())
            KVR_SKIP_MISSING_TOOL("xvfb-run is not installed");
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty())
            KVR_SKIP_MISSING_TOOL("dbus-run-session is not installed");
        QVERIFY(foldersValid());
        QVERIFY(m_hosts.create({QStringLiteral("a"), QStringLiteral("b")}));
        // One after the other, so that each xvfb-run takes a display of its own.
        m_a = startOnDisplay(QStringLiteral("a"), kAliasA);
        QVERIFY2(m_a->waitFor(QStringLiteral("ready"), 30000).startsWith(QLatin1String("ready")),
                 qPrintable(m_a->tail()));
        m_b = startOnDisplay(QStringLiteral("b"), kAliasB);
        QVERIFY2(m_b->waitFor(QStringLiteral("ready"), 30000).startsWith(QLatin1String("ready")),
                 qPrintable(m_b->tail()));
        QVERIFY(m_a->command(QStringLiteral("waitdevice ") + kAliasB + QStringLiteral(" 10000"), 15000)
                    .startsWith(QLatin1String("ok")));
        QVERIFY(m_b->command(QStringLiteral("waitdevice ") + kAliasA + QStringLiteral(" 10000"), 15000)
                    .startsWith(QLatin1String("ok")));
        PEER_OK(*m_a, QStringLiteral("wait deviceRow_") + kAliasB);
        PEER_OK(*m_b, QStringLiteral("wait deviceRow_") + kAliasA);
    }

    void cleanupTestCase()
    {
        m_a.reset();
        m_b.reset();
    }

    // The title the window manager shows is "青禾渡 - <alias>", without the
    // application's name appended by the platform.
    void windowTitleIsTheAppAndTheAlias()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty())
            QSKIP("xprop is not installed");
        QCOMPARE(answerValue(m_a->command(QStringLiteral("wmname"))).toString(), QStringLiteral("青禾渡 - ") + kAliasA);
        QCOMPARE(answerValue(m_b->command(QStringLiteral("wmname"))).toString(), QStringLiteral("青禾渡 - ") + kAliasB);
    }

    // A asks from B's row; B's user allows in the dialog. Each side stores
    // the agreement for the other, and A's row shows the mark.
    void permissionAskedFromTheRow()
    {
        const QString didA = didOf(*m_a);
        const QString didB = didOf(*m_b);
        PEER_OK(*m_a, QStringLiteral("rightclick deviceRow_") + kAliasB);
        PEER_OK(*m_a, QStringLiteral("click deviceRowMenu_requestClipboardSync"));
        // The dialog itself is a popup, not an item: its text stands for it.
        PEER_OK(*m_b, QStringLiteral("wait permissionAlertText 15000"));
        PEER_OK(*m_b, QStringLiteral("waittext ") + kAliasA + QStringLiteral(" 请求剪贴板自动同步"));
        PEER_OK(*m_b, QStringLiteral("click permissionAlertAllow"));
        PEER_OK(*m_b, QStringLiteral("waitgone permissionAlertText"));
        PEER_OK(*m_a, QStringLiteral("waittext 对方设备已同意，剪贴板同步开启成功！"));
        QTRY_VERIFY(allows(*m_a, didB));
        QVERIFY(allows(*m_b, didA));
        PEER_OK(*m_a, QStringLiteral("wait deviceRowClipboardSync"));
        PEER_OK(*m_b, QStringLiteral("wait deviceRowClipboardSync"));
    }

    // Switched on both sides: a copy on one side reaches the other's clipboard
    // and clipboard history, and is not sent back.
    void copiesArriveAndAreNotSentBack()
    {
        PEER_OK(*m_a, QStringLiteral("clipboard-sync on"));
        PEER_OK(*m_b, QStringLiteral("clipboard-sync on"));

        const QString fromA = QStringLiteral("从 Alpha 复制\\n第二行 ✓");
        const QString fromAText = QStringLiteral("从 Alpha 复制\n第二行 ✓");
        PEER_OK(*m_a, QStringLiteral("clipboard-set ") + fromA);
        PEER_OK(*m_b, QStringLiteral("clipboard-wait ") + fromA);
        QCOMPARE(clipboard(*m_b), fromAText);
        QTRY_COMPARE(historyTexts(*m_b), QStringList{fromAText});

        const QString fromB = QStringLiteral("Bravo 的文本");
        QTRY_VERIFY_WITH_TIMEOUT(listening(*m_b), 5000);
        PEER_OK(*m_b, QStringLiteral("clipboard-set ") + fromB);
        PEER_OK(*m_a, QStringLiteral("clipboard-wait ") + fromB);
        QTRY_COMPARE(historyTexts(*m_a), QStringList{fromB});

        // Nothing came back once the pause after each arrival had ended.
        QTRY_VERIFY_WITH_TIMEOUT(listening(*m_a) && listening(*m_b), 10000);
        QCOMPARE(historyTexts(*m_a), QStringList{fromB});
        QCOMPARE(historyTexts(*m_b), QStringList{fromAText});

        // B's clipboard tab lists what arrived; copying it back is a copy of B's own.
        PEER_OK(*m_b, QStringLiteral("click navTab_clipboard"));
        PEER_OK(*m_b, QStringLiteral("wait clipboardEntry_0"));
        QCOMPARE(answerValue(m_b->command(QStringLiteral("prop clipboardEntrySender_0 text"))).toString(), kAliasA);
        QCOMPARE(answerValue(m_b->command(QStringLiteral("prop clipboardEntryText_0 text"))).toString(), fromAText);
    }

    // Switched off on B: A's copies no longer reach B.
    void switchedOffNothingArrives()
    {
        PEER_OK(*m_b, QStringLiteral("clipboard-sync off"));
        PEER_OK(*m_a, QStringLiteral("clipboard-set after the switch"));
        // B's refusal reached A.
        PEER_OK(*m_a, QStringLiteral("waitlog 同步剪贴板到设备失败：状态码：203"));
        QVERIFY(clipboard(*m_b) != QStringLiteral("after the switch"));
        QCOMPARE(historyTexts(*m_b).size(), 1);
        PEER_OK(*m_b, QStringLiteral("clipboard-sync on"));
    }
};

QTEST_MAIN(ClipboardE2ETest)
#include "tst_clipboard_e2e.moc"
