// How one of the account's devices is vouched for, in the real root view
// against the fake cloud, signed in: the account names the device's
// certificate, and two hosts on loopback claim the device's did: another host
// serving `info` as it under a certificate of its own (first), and the device
// itself. The impostor gets no row and stands in nobody's way; the device,
// proven where it serves, is the account's device in its row and
// conversation, whose info shows the whole certificate the account names and
// that the device proved it. When the account names no certificate, the
// conversation and its info say so and what would help.

#include "cloud/account/cloud_devices_notifier.h"
#include "cloud/account/user_provider.h"
#include "cloud/api/cloud_api_client.h"
#include "cloud/api/kvr_api.h"
#include "cloud/im/init_im.h"
#include "core/identity/security_context.h"
#include "home/chat/own_device_trust.h"
#include "home/connections/connections_list_notifier.h"
#include "nearby/api_route.h"
#include "nearby/discovery/corvane_device.h"
#include "nearby/discovery/nearby_devices_notifier.h"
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
};

} // namespace

class OwnDeviceTrustScreensTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeCloud> m_cloud;
    std::unique_ptr<test::QmlApp> m_app;
    qint64 m_userId = 0;
    Claimant m_device;
    Claimant m_other;

    Container &c() { return m_app->container(); }
    QString shownText(const QString &name)
    {
        QObject *item = m_app->find(name);
        return item ? item->property("text").toString() : QString();
    }
    void announce(const Claimant &host) { announce(host.record()); }
    void announce(const Device &record)
    {
        const QFuture<void> registered =
            c().read(nearbyDevicesProvider).registerDevice(record, NearbyDevicesNotifier::Source::announcement);
        QVERIFY(m_app->waitUntil([&] { return registered.isFinished(); }));
    }
    // The device as the account has it, under `certificate`.
    CloudDevice registered(const QString &certificate) const
    {
        CloudDevice device;
        device.id = 91;
        device.uuid = QStringLiteral("uuid-study");
        device.did = kDid;
        device.ip = QStringLiteral("-");
        device.version = QStringLiteral("2.0");
        device.https = true;
        device.fingerprint = certificate;
        device.alias = kAlias;
        device.deviceModel = QStringLiteral("Linux");
        device.deviceType = QStringLiteral("desktop");
        device.userId = m_userId;
        return device;
    }

private slots:
    void initTestCase()
    {
        CloudApiConfig config = buildCloudApiConfig();
        config.inactivityTimeout = std::chrono::milliseconds(1500);
        m_cloud = std::make_unique<FakeCloud>(config);
        m_userId = m_cloud->addUser(kMobile, kPassword, Account{QStringLiteral("小青"), QString(), kMobile, 7});
        // Registered under its certificate.
        m_cloud->addDevice(registered(m_device.fingerprint()));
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

    void theAccountVouchesForItsDevice()
    {
        const Resp signedIn = await(KvrApi::login(kMobile, kPassword));
        QVERIFY2(signedIn.code == 0, qPrintable(toString(signedIn)));
        QVERIFY(m_app->waitUntil([&] { return c().read(cloudDeviceProvider).getCloudDevice(kDid).has_value(); }));
        test::drainCloudRequests(c());

        // The impostor first: serving as the device under its own
        // certificate, it gets no row and no trust.
        m_other.serve();
        announce(m_other);
        QVERIFY(!c().read(nearbyDevicesProvider).getByDid(kDid));
        QVERIFY(!m_app->item(QStringLiteral("deviceRow_") + kLanAlias));

        // The device's row is its roster entry; its conversation says it is
        // not on the local network, and tells nothing more.
        QVERIFY(m_app->click(QStringLiteral("deviceRow_") + kAlias));
        QVERIFY(m_app->waitForItem(QStringLiteral("fileHelperPage")));
        QVERIFY(m_app->waitUntil(
            [&] { return shownText(QStringLiteral("chatInputLanPresence")) == QStringLiteral("离线"); }));
        QVERIFY(!m_app->item(QStringLiteral("chatInputLanHint")));

        // The device announces and answers where it serves: proven, it is the
        // account's device there, whatever the impostor claimed before.
        m_device.serve();
        announce(m_device);
        QVERIFY(m_app->waitForItem(QStringLiteral("deviceRow_") + kLanAlias));
        QVERIFY(m_app->click(QStringLiteral("deviceRow_") + kLanAlias));
        QVERIFY(m_app->waitUntil([&] {
            return shownText(QStringLiteral("fileHelperSubtitle")) == QStringLiteral("127.0.0.1") &&
                shownText(QStringLiteral("chatInputLanPresence")) == QStringLiteral("在线");
        }));
        QVERIFY(!m_app->item(QStringLiteral("chatInputLanHint")));

        // Its conversation info: the whole certificate the account names, in
        // groups a person compares, and that the device proved it.
        QVERIFY(m_app->click(QStringLiteral("fileHelperInfo")));
        QVERIFY(m_app->waitForItem(QStringLiteral("chatSettingPage")));
        QString whole = groupedFingerprint(m_device.fingerprint());
        QCOMPARE(whole.split(QLatin1Char(' ')).size(), 16);
        QCOMPARE(whole.remove(QLatin1Char(' ')), m_device.fingerprint());
        QVERIFY(m_app->waitUntil([&] {
            return shownText(QStringLiteral("chatSettingCertificate")) == groupedFingerprint(m_device.fingerprint());
        }));
        QVERIFY(m_app->showsText(QStringLiteral("已验证：此设备在局域网上证明了这张证书")));
        QVERIFY(!m_app->item(QStringLiteral("chatSettingTrustHint")));
        // The impostor claims the did again: nothing changes.
        announce(m_other);
        QVERIFY(m_app->showsText(QStringLiteral("已验证：此设备在局域网上证明了这张证书")));
        QCOMPARE(ownDeviceOnLan(c(), kDid)->port, qint64(m_device.port));
        QVERIFY(m_app->click(QStringLiteral("chatSettingBack")));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("chatSettingPage")); }));

        // The account comes to name no certificate for it (a build that tells
        // it none signed in there): no longer the account's device on the
        // local network. Its record among the others is marked, and its
        // conversation and its info say what would help.
        c().read(cloudDeviceProvider).setDeviceOnline(registered(QString()));
        const QString update = QStringLiteral("更新青禾渡并重新登录");
        QVERIFY(m_app->waitUntil([&] {
            return textUnder(m_app->item(QStringLiteral("deviceRow_") + kLanAlias), QStringLiteral("deviceRowSubtitle"))
                .contains(update);
        }));
        QVERIFY(m_app->click(QStringLiteral("deviceRow_") + kAlias));
        QVERIFY(m_app->waitForItem(QStringLiteral("fileHelperPage")));
        QVERIFY(m_app->waitUntil([&] {
            return shownText(QStringLiteral("chatInputLanPresence")) == QStringLiteral("未验证") &&
                shownText(QStringLiteral("chatInputLanHint")).contains(update);
        }));
        QVERIFY(m_app->click(QStringLiteral("fileHelperInfo")));
        QVERIFY(m_app->waitForItem(QStringLiteral("chatSettingPage")));
        QVERIFY(m_app->waitUntil(
            [&] { return shownText(QStringLiteral("chatSettingCertificate")) == QStringLiteral("无"); }));
        QVERIFY(m_app->showsText(QStringLiteral("未验证：账号中没有此设备的证书")));
        QVERIFY(shownText(QStringLiteral("chatSettingTrustHint")).contains(update));
        QVERIFY(m_app->click(QStringLiteral("chatSettingBack")));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("chatSettingPage")); }));
        await(m_device.server->close());
        await(m_other.server->close());
    }

    // The device over plain HTTP (加密 off, the default) is listed once, as
    // the account's device: online where the local network sees it and
    // marked 未验证, since nothing proves it there. Its conversation and its
    // info show the address and port it serves on, and say it is not
    // verified. Proven by its certificate it is 已验证, but only while it is
    // online: after ⟳ finds it no longer, its row reads 离线 and its info no
    // longer calls it verified.
    void aDeviceIsListedOnceAndVerifiedOnlyWhileItProvesItself()
    {
        auto &nearby = c().read(nearbyDevicesProvider);
        c().read(cloudDeviceProvider).setDeviceOnline(registered(m_device.fingerprint()));
        if (const auto left = nearby.getByDid(kDid))
            await(nearby.removeDevice(*left));
        Device plain = m_device.record();
        plain.https = false;
        plain.port = 53999;
        announce(plain);
        const QString row = QStringLiteral("deviceRow_") + kAlias;
        QVERIFY(m_app->waitUntil([&] {
            return textUnder(m_app->item(row), QStringLiteral("deviceRowUnverified")) == QStringLiteral("未验证");
        }));
        QCOMPARE(textUnder(m_app->item(row), QStringLiteral("deviceRowState")), QStringLiteral("在线"));
        // Not among the others (whose rows the list may draw out of sight),
        // once the list has let go of the row it drew before.
        QVERIFY(m_app->waitUntil([&] { return !m_app->find(QStringLiteral("deviceRow_") + kLanAlias); }));
        const ConnectionsListState &rows = c().read(connectionsListProvider).state();
        QVERIFY(std::none_of(rows.outsideDevices.cbegin(), rows.outsideDevices.cend(),
                             [](const DeviceRowView &r) { return r.device.did == kDid; }));

        QVERIFY(m_app->click(row));
        QVERIFY(m_app->waitForItem(QStringLiteral("fileHelperPage")));
        QVERIFY(m_app->waitUntil([&] {
            return shownText(QStringLiteral("fileHelperSubtitle")) == plain.ip &&
                shownText(QStringLiteral("chatInputLanPresence")) == QStringLiteral("未验证");
        }));
        QVERIFY(m_app->click(QStringLiteral("fileHelperInfo")));
        QVERIFY(m_app->waitForItem(QStringLiteral("chatSettingPage")));
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("53999")); }));
        QVERIFY(m_app->showsText(plain.ip));
        QVERIFY(m_app->showsText(QStringLiteral("未验证")));
        QVERIFY(!m_app->showsText(QStringLiteral("已验证：此设备在局域网上证明了这张证书")));
        QVERIFY(shownText(QStringLiteral("chatSettingTrustHint")).contains(QStringLiteral("打开「加密」")));
        QVERIFY(m_app->click(QStringLiteral("chatSettingBack")));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("chatSettingPage")); }));

        // 加密 on: it proves its certificate where it serves.
        m_device.serve();
        announce(m_device);
        const QString proven = QStringLiteral("deviceRow_") + kLanAlias;
        QVERIFY(m_app->waitForItem(proven));
        QVERIFY(textUnder(m_app->item(proven), QStringLiteral("deviceRowUnverified")).isEmpty());
        QVERIFY(m_app->click(proven));
        QVERIFY(
            m_app->waitUntil([&] { return shownText(QStringLiteral("fileHelperSubtitle")) == m_device.record().ip; }));
        QVERIFY(m_app->click(QStringLiteral("fileHelperInfo")));
        QVERIFY(m_app->waitForItem(QStringLiteral("chatSettingPage")));
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QString::number(m_device.port)); }));
        QVERIFY(m_app->showsText(QStringLiteral("已验证：此设备在局域网上证明了这张证书")));

        // ⟳ clears who is online: until it answers again it reads 离线, and
        // is not called verified.
        nearby.clearFoundDevices();
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("未验证：此设备现在不在局域网上")); }));
        QVERIFY(!m_app->showsText(QStringLiteral("已验证：此设备在局域网上证明了这张证书")));
        QVERIFY(m_app->click(QStringLiteral("chatSettingBack")));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("chatSettingPage")); }));
        QCOMPARE(textUnder(m_app->item(proven), QStringLiteral("deviceRowState")), QStringLiteral("离线"));
        await(m_device.server->close());
    }
};

QTEST_MAIN(OwnDeviceTrustScreensTest)
#include "tst_own_device_trust_screens.moc"
