// A device that cannot prove itself, wherever the real root view shows it.
// D, a device this one keeps (its clipboard allowed), known at 127.0.0.1 on
// plain HTTP, moves to 127.0.0.2 without proof: a file it sends from there
// carries the mark its texts carry, in its conversation and in the
// connections list's last-message line, and its row says that the
// clipboard sync is paused for it. Back at its address over HTTPS, D switches
// 加密 off there but still presents its certificate on its own connections: its
// conversation does not call it unverified, as its texts are not marked,
// until a connection from there comes without it. The harness plays D; this
// instance's LAN server takes its requests.
//
// The test moves itself into a network namespace of its own before anything
// else runs, so the ports it binds are its own.

#include "core/identity/security_context.h"
#include "core/settings/settings_notifier.h"
#include "core/state/container.h"
#include "nearby/chat/direct_message_notifier.h"
#include "nearby/chat/unify_message_provider.h"
#include "nearby/clipboard/device_setting_notifier.h"
#include "nearby/device_full_info.h"
#include "nearby/discovery/nearby_devices_notifier.h"
#include "nearby/http/http_client_set.h"
#include "nearby/server/server_notifier.h"
#include "support/await_future.h"
#include "support/qml_app.h"
#include "support/sender_requests.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <sched.h>

#include <cstdlib>

using namespace kvr;

namespace {

bool g_privateNetwork = false;
constexpr int kServerPort = 53411;
constexpr int kDPort = 53412; // where D says it serves (nothing answers there)
const QString kAlias = QStringLiteral("书房电脑");
const QString kDid = QStringLiteral("did-study");

// The text of the item named `name` under `root`.
QString textUnder(QQuickItem *root, const QString &name)
{
    for (QQuickItem *child : root ? root->childItems() : QList<QQuickItem *>()) {
        if (child->objectName() == name)
            return child->isVisible() ? child->property("text").toString() : QString();
        if (const QString found = textUnder(child, name); !found.isEmpty())
            return found;
    }
    return {};
}

QByteArray compact(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

} // namespace

class UnverifiedMarksScreensTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::QmlApp> m_app;
    StoredSecurityContext m_d = generateSecurityContext();
    std::shared_ptr<LanHttpClient> m_dClient = createLanHttpClient(std::chrono::seconds(5), m_d);
    bool m_https = false;

    Container &c() { return m_app->container(); }
    QString url(ApiRoute route, const QString &query = {}) const
    {
        QString u = test::localRouteUrl(kServerPort, route, query);
        return m_https ? u.replace(QStringLiteral("http://"), QStringLiteral("https://")) : u;
    }
    // D's record of itself.
    QJsonObject recordOfD(bool https) const
    {
        return QJsonObject{{"did", kDid},
                           {"alias", kAlias},
                           {"version", "2.0"},
                           {"deviceModel", "Linux"},
                           {"deviceType", "desktop"},
                           {"fingerprint", m_d.certificateHash},
                           {"port", kDPort},
                           {"protocol", https ? "https" : "http"},
                           {"download", false}};
    }
    QByteArray textFromD(const QString &text) const
    {
        Device d;
        d.did = kDid;
        d.alias = kAlias;
        // From D to this device.
        return toJsonText(buildTextMessage(m_app->container().read(deviceFullInfoProvider).state(), d, text));
    }
    QString rowText(const QString &name) { return textUnder(m_app->item(QStringLiteral("deviceRow_") + kAlias), name); }
    QString shownText(const QString &name)
    {
        QQuickItem *item = m_app->item(name);
        return item ? item->property("text").toString() : QString();
    }
    void openConversation()
    {
        QVERIFY(m_app->click(QStringLiteral("deviceRow_") + kAlias));
        QVERIFY(m_app->waitForItem(QStringLiteral("localChatPage")));
    }

private slots:
    void initTestCase()
    {
        if (!g_privateNetwork)
            KVR_SKIP_MISSING_TOOL("needs its own network namespace (run as root)");
        m_app = std::make_unique<test::QmlApp>();
        QVERIFY(m_app->window());
        QVERIFY(m_app->waitForItem(QStringLiteral("connectionsTab")));
        c().read(settingsProvider).setQuickSave(true);
        QVERIFY(test::await(c().read(serverProvider).restartServer(QStringLiteral("本机"), false, kServerPort)));
        // D, known where it serves.
        Device d;
        d.did = kDid;
        d.ip = QStringLiteral("127.0.0.1");
        d.version = QStringLiteral("2.0");
        d.port = kDPort;
        d.https = false;
        d.fingerprint = m_d.certificateHash;
        d.alias = kAlias;
        d.deviceModel = QStringLiteral("Linux");
        test::await(c().read(nearbyDevicesProvider)
                        .registerDevice(d, NearbyDevicesNotifier::Source::connection, m_d.certificateHash));
        test::await(c().read(deviceSettingProvider).enableDeviceSyncClipboard(kDid, true));
        QVERIFY(
            m_app->waitUntil([&] { return rowText(QStringLiteral("deviceRowClipboardSync")) == "剪贴板自动同步中"; }));
    }
    void cleanupTestCase() { m_app.reset(); }

    // D on plain HTTP at a new address: its file is marked as its text is,
    // in the conversation and in the last-message line, and its row says
    // that the clipboard sync is paused for it.
    void aDeviceThatMovedWithoutProofIsMarkedWhereItShows()
    {
        const QString from = QStringLiteral("127.0.0.2");
        const QString mark = QStringLiteral("未验证 · 来自 ") + from;
        QCOMPARE(test::postFromAddress(from, url(ApiRoute::register_), compact(recordOfD(false))).status, 200);
        QVERIFY(c().read(nearbyDevicesProvider).movedUnproven(*c().read(nearbyDevicesProvider).getByDid(kDid)));
        QVERIFY(m_app->waitUntil([&] {
            return rowText(QStringLiteral("deviceRowClipboardSync")) ==
                QStringLiteral("剪贴板自动同步已暂停：此设备未验证");
        }));

        QCOMPARE(test::postFromAddress(from, url(ApiRoute::directMessage), textFromD(QStringLiteral("你好"))).status,
                 200);
        QVERIFY(m_app->waitUntil(
            [&] { return rowText(QStringLiteral("deviceRowSubtitle")) == mark + QStringLiteral("：你好"); }));

        const QJsonObject file{
            {"id", "f1"}, {"fileName", "plan.bin"}, {"size", 5}, {"fileType", "application/octet-stream"}};
        QJsonObject info = recordOfD(false);
        const test::Reply accepted =
            test::postFromAddress(from, url(ApiRoute::prepareUpload),
                                  compact(QJsonObject{{"info", info}, {"files", QJsonObject{{"f1", file}}}}));
        QCOMPARE(accepted.status, 200);
        const QJsonObject answer = QJsonDocument::fromJson(accepted.body).object();
        const QString query =
            QStringLiteral("sessionId=%1&fileId=f1&token=%2")
                .arg(answer.value("sessionId").toString(), answer.value("files").toObject().value("f1").toString());
        QCOMPARE(test::postFromAddress(from, url(ApiRoute::upload, query), "bytes").status, 200);
        QVERIFY(m_app->waitUntil(
            [&] { return rowText(QStringLiteral("deviceRowSubtitle")) == mark + QStringLiteral("：[接收] 文件"); }));

        openConversation();
        const QString fileId = c().read(unifyMessageProvider).latest(kDid)->getId();
        QVERIFY(m_app->waitUntil([&] { return shownText(QStringLiteral("messageOrigin_") + fileId) == mark; }));
    }

    // D back at its address switches 加密 off there: its record no longer
    // proves itself, but D still presents its certificate on its own
    // connections (this instance serves HTTPS), so its texts are not marked
    // and neither is its conversation. A connection from there without it
    // (this one on plain HTTP, say) is marked, and the conversation says so.
    void theUnverifiedLineAgreesWithTheTexts()
    {
        m_https = true;
        QVERIFY(test::await(c().read(serverProvider).restartServer(QStringLiteral("本机"), true, kServerPort)));
        QCOMPARE(test::await(test::postWith(m_dClient, url(ApiRoute::register_), compact(recordOfD(true)))).status,
                 200);
        QVERIFY(!c().read(nearbyDevicesProvider).movedUnproven(*c().read(nearbyDevicesProvider).getByDid(kDid)));
        QCOMPARE(test::await(test::postWith(m_dClient, url(ApiRoute::register_), compact(recordOfD(false)))).status,
                 200);
        auto &nearby = c().read(nearbyDevicesProvider);
        QCOMPARE(nearby.getByDid(kDid)->https, false);
        QVERIFY(nearby.movedUnproven(*nearby.getByDid(kDid)));

        openConversation();
        QVERIFY(m_app->waitForItem(QStringLiteral("localChatPage")));
        const auto unverifiedShown = [&] {
            QQuickItem *line = m_app->item(QStringLiteral("localChatUnverified"));
            return line && line->isVisible();
        };
        QVERIFY(test::waitForPostedCalls());
        QVERIFY(!unverifiedShown());
        QVERIFY(
            m_app->waitUntil([&] { return rowText(QStringLiteral("deviceRowClipboardSync")) == "剪贴板自动同步中"; }));
        QCOMPARE(
            test::await(test::postWith(m_dClient, url(ApiRoute::directMessage), textFromD(QStringLiteral("证书在"))))
                .status,
            200);
        const QString certified = c().read(unifyMessageProvider).latest(kDid)->getId();
        QVERIFY(m_app->waitForItem(QStringLiteral("messageText_") + certified));
        QVERIFY(!m_app->item(QStringLiteral("messageOrigin_") + certified));

        // From D's address without D's certificate.
        const auto other = createLanHttpClient(std::chrono::seconds(5), generateSecurityContext());
        QCOMPARE(test::await(test::postWith(other, url(ApiRoute::directMessage), textFromD(QStringLiteral("证书不在"))))
                     .status,
                 200);
        const QString unproven = c().read(unifyMessageProvider).latest(kDid)->getId();
        QVERIFY(m_app->waitUntil([&] {
            return shownText(QStringLiteral("messageOrigin_") + unproven) == QStringLiteral("未验证 · 来自 127.0.0.1");
        }));
        QVERIFY(m_app->waitUntil(unverifiedShown));
        QVERIFY(shownText(QStringLiteral("localChatUnverified")).contains(QStringLiteral("127.0.0.1")));
        QVERIFY(m_app->waitUntil([&] {
            return rowText(QStringLiteral("deviceRowClipboardSync")) ==
                QStringLiteral("剪贴板自动同步已暂停：此设备未验证");
        }));
    }
};

int main(int argc, char **argv)
{
    // Before any thread exists, so that every thread of the test shares the namespace.
    g_privateNetwork = unshare(CLONE_NEWNET) == 0 && std::system("ip link set lo up") == 0;
    QGuiApplication app(argc, argv);
    UnverifiedMarksScreensTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_unverified_marks_screens.moc"
