// How one of the account's devices is proven, in the real root view against
// the fake cloud, signed in: two hosts on loopback claim the device's did
// under two certificates (the device itself, seen while its server was
// silent, and another host serving `info` as it). The device's row names
// both addresses, its conversation lists both with their certificates'
// first characters, and the person chooses theirs; its conversation info
// then shows it verified by that certificate, and forgetting the pin there
// leaves it unverified until the device proves itself again.

#include "cloud/account/cloud_devices_notifier.h"
#include "cloud/account/user_provider.h"
#include "cloud/api/cloud_api_client.h"
#include "cloud/api/kvr_api.h"
#include "cloud/im/init_im.h"
#include "core/identity/security_context.h"
#include "core/navigation/navigator.h"
#include "home/desktop/pc_home_controller.h"
#include "nearby/api_route.h"
#include "nearby/discovery/corvane_device.h"
#include "nearby/discovery/nearby_devices_notifier.h"
#include "nearby/discovery/own_device_pins.h"
#include "nearby/http/http_router.h"
#include "nearby/http/http_server.h"
#include "nearby/model/info_dto.h"
#include "support/await_future.h"
#include "support/cloud_fixture.h"
#include "support/fake_cloud.h"
#include "support/fake_im.h"
#include "support/qml_app.h"

#include <QTest>

using namespace kvr;
using test::await;
using test::FakeCloud;

namespace {

const QString kMobile = QStringLiteral("13800000001");
const QString kPassword = QStringLiteral("pw-123456");
const QString kDid = QStringLiteral("did-study-pc");
const QString kAlias = QStringLiteral("书房电脑");
// The name the claimants announce (a listed record of the did that is not
// the account's device has a row of its own among the others).
const QString kLanAlias = QStringLiteral("书房电脑 (局域网)");

// The text of the item named `name` under `root`.
QString textUnder(QQuickItem *root, const QString &name)
{
    for (QQuickItem *child : root ? root->childItems() : QList<QQuickItem *>()) {
        if (child->objectName() == name)
            return child->property("text").toString();
        if (const QString found = textUnder(child, name); !found.isEmpty())
            return found;
    }
    return {};
}

// A host that names the device's did under a certificate of its own, and
// serves `info` as the device when asked to.
struct Claimant {
    StoredSecurityContext identity = generateSecurityContext();
    std::shared_ptr<HttpServer> server;
    int port = 0;

    QString fingerprint() const { return identity.certificateHash; }

    void serve()
    {
        InfoDto info;
        info.alias = kAlias;
        info.fingerprint = fingerprint();
        info.did = kDid;
        HttpRouter router;
        router.get(apiRouteV2Path(ApiRoute::info), [info](const HttpServerRequest &) {
            return QtFuture::makeReadyFuture(HttpServerResponse::json(200, toJson(info)));
        });
        HttpServerConfig config;
        config.host = QStringLiteral("127.0.0.1");
        config.port = port;
        config.https = true;
        config.privateKeyPem = identity.privateKey.toUtf8();
        config.certificatePem = identity.certificate.toUtf8();
        server = await(HttpServer::start(config, router));
        port = server->port();
    }

    // Its announcement, as the multicast listener hands it over.
    Device record() const
    {
        Device d;
        d.did = kDid;
        d.ip = QStringLiteral("127.0.0.1");
        d.version = QStringLiteral("2.0");
        d.port = port;
        d.https = true;
        d.fingerprint = fingerprint();
        d.alias = kLanAlias;
        d.deviceModel = QStringLiteral("Linux");
        return d;
    }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port); }
};

} // namespace

class OwnDeviceTrustScreensTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeCloud> m_cloud;
    std::unique_ptr<test::QmlApp> m_app;
    qint64 m_userId = 0;

    Container &c() { return m_app->container(); }
    Navigator &navigator() { return c().read(navigatorProvider); }
    QString shownText(const QString &name)
    {
        QObject *item = m_app->find(name);
        return item ? item->property("text").toString() : QString();
    }
    void announce(const Claimant &host)
    {
        const QFuture<void> registered =
            c().read(nearbyDevicesProvider).registerDevice(host.record(), NearbyDevicesNotifier::Source::announcement);
        QVERIFY(m_app->waitUntil([&] { return registered.isFinished(); }));
    }

private slots:
    void initTestCase()
    {
        CloudApiConfig config = buildCloudApiConfig();
        config.inactivityTimeout = std::chrono::milliseconds(1500);
        m_cloud = std::make_unique<FakeCloud>(config);
        m_userId = m_cloud->addUser(kMobile, kPassword, Account{QStringLiteral("小青"), QString(), kMobile, 7});
        // Registered without a certificate, as this build registers.
        CloudDevice device;
        device.id = 91;
        device.uuid = QStringLiteral("uuid-study");
        device.did = kDid;
        device.ip = QStringLiteral("-");
        device.version = QStringLiteral("2.0");
        device.alias = kAlias;
        device.deviceModel = QStringLiteral("Linux");
        device.deviceType = QStringLiteral("desktop");
        device.userId = m_userId;
        m_cloud->addDevice(device);
        test::FakeIm::install();
        m_app = std::make_unique<test::QmlApp>(
            std::vector<Container::Override>{overrideWith(cloudApiConfigProvider, m_cloud->clientConfig())});
        QVERIFY(m_app->window());
        QVERIFY(m_app->waitForItem(QStringLiteral("connectionsTab")));
        await(initIM());
    }
    void cleanupTestCase()
    {
        if (m_app)
            test::drainCloudRequests(c());
        m_app.reset();
        test::FakeIm::uninstall();
        m_cloud.reset();
    }

    void thePersonChoosesTheirDeviceAndMayForgetItsCertificate()
    {
        const Resp signedIn = await(KvrApi::login(kMobile, kPassword));
        QVERIFY2(signedIn.code == 0, qPrintable(toString(signedIn)));
        QVERIFY(m_app->waitUntil([&] { return c().read(cloudDeviceProvider).getCloudDevice(kDid).has_value(); }));
        test::drainCloudRequests(c());

        // The device announces while its server does not answer: listed, not
        // proven. Then another host serving as it under its own certificate.
        Claimant device;
        device.serve();
        await(device.server->close());
        announce(device);
        Claimant other;
        other.serve();
        announce(other);
        QVERIFY(!ownDeviceCertificate(c(), kDid));

        // The device's row names both addresses.
        QVERIFY(m_app->waitUntil([&] {
            const QString line =
                textUnder(m_app->item(QStringLiteral("deviceRow_") + kAlias), QStringLiteral("deviceRowSubtitle"));
            return line.startsWith(QStringLiteral("证书冲突：")) && line.contains(device.address()) &&
                line.contains(other.address());
        }));
        QVERIFY(m_app->click(QStringLiteral("deviceRow_") + kAlias));
        QVERIFY(m_app->waitForItem(QStringLiteral("ownDeviceConflict")));
        QVERIFY(shownText(QStringLiteral("ownDeviceConflictText")).startsWith(QStringLiteral("2 台设备")));
        // Each with where it serves and its certificate's start.
        int mine = -1;
        for (int i = 0; i < 2; ++i) {
            const QString line = shownText(QStringLiteral("ownDeviceClaimant_%1").arg(i));
            if (line == QStringLiteral("%1 · 证书 %2").arg(device.address(), device.fingerprint().left(8)))
                mine = i;
            else
                QCOMPARE(line, QStringLiteral("%1 · 证书 %2").arg(other.address(), other.fingerprint().left(8)));
        }
        QVERIFY(mine >= 0);

        // The device serves again; the person says which is theirs.
        device.serve();
        QVERIFY(m_app->click(QStringLiteral("ownDeviceChoose_%1").arg(mine)));
        QVERIFY(m_app->waitForItem(QStringLiteral("confirmDialogText")));
        QVERIFY(shownText(QStringLiteral("confirmDialogText")).contains(device.fingerprint().left(8)));
        QVERIFY(m_app->click(QStringLiteral("confirmDialogConfirm")));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("ownDeviceConflict")); }));
        QCOMPARE(ownDeviceCertificate(c(), kDid), device.fingerprint());
        QVERIFY(m_app->waitUntil([&] { return ownDeviceOnLan(c(), kDid).has_value(); }));
        QCOMPARE(ownDeviceOnLan(c(), kDid)->port, qint64(device.port));
        // Its row shows it where it is proven now, and opens its conversation.
        QVERIFY(m_app->waitForItem(QStringLiteral("deviceRow_") + kLanAlias));
        QVERIFY(m_app->item(QStringLiteral("fileHelperPage")));
        QVERIFY(m_app->click(QStringLiteral("deviceRow_") + kLanAlias));
        QVERIFY(m_app->waitUntil([&] {
            return shownText(QStringLiteral("fileHelperSubtitle")) == QStringLiteral("127.0.0.1");
        }));

        // Its conversation info: verified, by which certificate; forgotten there.
        QVERIFY(m_app->click(QStringLiteral("fileHelperInfo")));
        QVERIFY(m_app->waitForItem(QStringLiteral("chatSettingPage")));
        const QString verified = QStringLiteral("已验证 · 证书 ") + device.fingerprint().left(8);
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(verified); }));
        QVERIFY(m_app->click(QStringLiteral("chatSettingForgetPin")));
        QVERIFY(m_app->waitForItem(QStringLiteral("confirmDialogText")));
        QVERIFY(m_app->click(QStringLiteral("confirmDialogConfirm")));
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("未验证")); }));
        QVERIFY(!m_app->item(QStringLiteral("chatSettingForgetPin")));
        QVERIFY(!c().read(ownDevicePinsProvider).pinFor(kDid));
        QVERIFY(!ownDeviceOnLan(c(), kDid));
        // The conversation beneath is still the device's.
        QCOMPARE(PCHomeController(c()).connectionsDetail().view, QStringLiteral("fileHelper"));

        // Proven anew where it serves (restarted, on another port).
        await(device.server->close());
        device.port = 0;
        device.serve();
        announce(device);
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(verified); }));
        QCOMPARE(ownDeviceCertificate(c(), kDid), device.fingerprint());
        // Its conversation stays open beneath.
        QVERIFY(m_app->click(QStringLiteral("chatSettingBack")));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("chatSettingPage")); }));
        QVERIFY(m_app->item(QStringLiteral("fileHelperPage")));
        QVERIFY(!m_app->item(QStringLiteral("localChatPage")));
        await(device.server->close());
        await(other.server->close());
    }
};

QTEST_MAIN(OwnDeviceTrustScreensTest)
#include "tst_own_device_trust_screens.moc"
