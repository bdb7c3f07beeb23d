#include "core/identity/device_info.h"
#include "core/settings/persistence_service.h"
#include "core/settings/settings_notifier.h"
#include "support/test_env.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

using namespace kvr;

namespace {
DeviceInfoResult rawInfo()
{
    return {QStringLiteral("sp_0123456789abcdef0123456789abcdef"), DeviceType::desktop, QStringLiteral("Linux"),
            QStringLiteral("my-pc")};
}
QString settingsFile() { return PersistenceService::getSP().dir() + QStringLiteral("/settings.json"); }
QString secretsFile() { return PersistenceService::getSP().dir() + QStringLiteral("/secrets.json"); }
} // namespace

class TestSettings : public QObject {
    Q_OBJECT
    std::unique_ptr<test::IsolatedHome> m_home;

private slots:
    void init()
    {
        PersistenceService::resetForTests();
        m_home = std::make_unique<test::IsolatedHome>();
    }
    void cleanup()
    {
        PersistenceService::resetForTests();
        m_home.reset();
    }

    void freshStoreIsSeededAndDefaulted()
    {
        auto s = PersistenceService::initialize();
        auto &store = PersistenceService::getSP();
        QCOMPARE(store.getInt(QStringLiteral("cv_version")), 1);
        QCOMPARE(s->getShowToken().size(), 36);
        QVERIFY(!QUuid::fromString(s->getShowToken()).isNull());
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{64}$"))
                    .match(s->getSecurityContext().certificateHash)
                    .hasMatch());
        QCOMPARE(store.getString(QStringLiteral("cv_color")), QStringLiteral("system"));
        QCOMPARE(s->getPort(), 53317);
        QCOMPARE(s->getMulticastGroup(), QStringLiteral("224.0.0.167"));
        QVERIFY(!s->isHttps() && !s->isQuickSave() && s->isSaveToHistory() && s->isMinimizeToTray());
        QVERIFY(s->getEnableAnimations() && s->isSystemContextMenusOpened() && s->isAccountOpen());
        QCOMPARE(s->getSendMode(), SendMode::single);
        QVERIFY(!s->getAlias() && !s->getDestination() && !s->getLocaleTag() && !s->getAccount() && !s->getToken());

        // A second start keeps what the first seeded.
        const QString token = s->getShowToken();
        PersistenceService::resetForTests();
        auto again = PersistenceService::initialize();
        QCOMPARE(again->getShowToken(), token);
    }

    // Earlier builds pinned the certificates the account's devices showed
    // first; the account names them now, and the pins go at the next start.
    void pinsOfEarlierBuildsAreDropped()
    {
        PersistenceService::initialize();
        PersistenceService::getSP().setStringList(
            QStringLiteral("cv_own_device_pins"),
            {QStringLiteral(R"({"userId":7,"did":"sp_a","fingerprint":"AA:01"})")});
        PersistenceService::resetForTests();
        PersistenceService::initialize();
        QVERIFY(!PersistenceService::getSP().contains(QStringLiteral("cv_own_device_pins")));
        QFile settings(settingsFile());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QVERIFY(!settings.readAll().contains("cv_own_device_pins"));
    }

    void storedTextsReadAsTheirValues()
    {
        auto s = PersistenceService::initialize();
        auto &store = PersistenceService::getSP();
        store.setString(QStringLiteral("cv_theme"), QStringLiteral("purple"));
        store.setString(QStringLiteral("cv_send_mode"), QStringLiteral("multiple"));
        store.setString(QStringLiteral("cv_device_type"), QStringLiteral("toaster"));
        store.setString(QStringLiteral("cv_port"), QStringLiteral("not a number"));
        QCOMPARE(s->getTheme(), ThemeMode::system);
        QCOMPARE(s->getSendMode(), SendMode::multiple);
        QVERIFY(!s->getDeviceType());
        QCOMPARE(s->getPort(), 53317);

        s->setWindowWidth(800);
        auto dims = s->getWindowLastDimensions();
        QVERIFY(!dims.size && !dims.position);
        s->setWindowHeight(600);
        s->setWindowOffsetX(10);
        s->setWindowOffsetY(20);
        dims = s->getWindowLastDimensions();
        QCOMPARE(*dims.size, QSizeF(800, 600));
        QCOMPARE(*dims.position, QPointF(10, 20));

        s->setLocaleTag(QStringLiteral("zh-TW"));
        s->setLocaleTag(std::nullopt);
        QVERIFY(!store.contains(QStringLiteral("cv_locale")));
    }

    void valuesSurviveReopeningAndSecretsStayPrivate()
    {
        auto s = PersistenceService::initialize();
        s->setAlias(QStringLiteral("客厅电脑"));
        s->setToken(Token{7, QStringLiteral("acc-secret"), QStringLiteral("ref-secret"), 1});
        PersistenceService::resetForTests();
        auto again = PersistenceService::initialize();
        QCOMPARE(again->getAlias(), QStringLiteral("客厅电脑"));
        QCOMPARE(again->getToken()->userId, 7);

        QFile settings(settingsFile());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        const QByteArray plain = settings.readAll();
        QVERIFY(plain.contains("cv_alias"));
        QVERIFY(!plain.contains("PRIVATE KEY") && !plain.contains("acc-secret"));
        const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        QCOMPARE(QFile::permissions(secretsFile()) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), owner);
        QVERIFY(!(QFile::permissions(PersistenceService::getSP().dir()) &
                  (QFileDevice::ReadOther | QFileDevice::ReadGroup)));
        QVERIFY(!toString(*again->getToken()).contains(QStringLiteral("secret")));
    }

    void knownDevicesAreReplacedBySameDevice()
    {
        auto s = PersistenceService::initialize();
        auto peer = [](std::optional<QString> did, QString fingerprint, QString alias) {
            Device d;
            d.did = did;
            d.fingerprint = fingerprint;
            d.alias = alias;
            d.ip = QStringLiteral("10.0.0.2");
            d.version = QStringLiteral("2.0");
            return d;
        };
        s->setDevice(peer(QStringLiteral("a"), QStringLiteral("F1"), QStringLiteral("one")));
        s->setDevice(peer(std::nullopt, QStringLiteral("F2"), QStringLiteral("two")));
        s->setDevice(peer(std::nullopt, QString(), QStringLiteral("no print 1")));
        s->setDevice(peer(std::nullopt, QString(), QStringLiteral("no print 2")));
        // Same fingerprint without a did replaces; same did with another fingerprint replaces.
        s->setDevice(peer(std::nullopt, QStringLiteral("F2"), QStringLiteral("two again")));
        s->setDevice(peer(QStringLiteral("a"), QStringLiteral("F9"), QStringLiteral("one again")));
        QStringList aliases;
        for (const Device &d : s->getDevices())
            aliases << d.alias;
        QCOMPARE(aliases,
                 (QStringList{QStringLiteral("no print 1"), QStringLiteral("no print 2"), QStringLiteral("two again"),
                              QStringLiteral("one again")}));
        s->removeDevice(peer(QStringLiteral("unknown"), QStringLiteral("F7"), QString()));
        QCOMPARE(s->getDevices().size(), 4);
    }

    void drivePasswordsAreEnciphered()
    {
        auto s = PersistenceService::initialize();
        QVERIFY(!s->getPanPass(QStringLiteral("d1")));
        s->setPanPass(QStringLiteral("d1"), QStringLiteral("p@ss 密码"));
        s->setPanPass(QStringLiteral("d2"), QStringLiteral("other"));
        QCOMPARE(s->getPanPass(QStringLiteral("d1")), QStringLiteral("p@ss 密码"));
        QVERIFY(!PersistenceService::getSP()
                     .getString(QStringLiteral("cv_pan_pass_map"))
                     ->contains(QStringLiteral("p@ss")));
        s->setEncryptPanPass(QStringLiteral("d3"), QStringLiteral("not-a-token"));
        QVERIFY_THROWS_EXCEPTION(Error, s->getPanPass(QStringLiteral("d3")));
        PersistenceService::getSP().setString(QStringLiteral("cv_pan_pass_map"), QStringLiteral("{broken"));
        QVERIFY_THROWS_EXCEPTION(JsonError, s->getPanPass(QStringLiteral("d1")));
    }

    void corruptStoreIsDeletedAndSeededAgain()
    {
        auto s = PersistenceService::initialize();
        const QString fingerprint = s->getSecurityContext().certificateHash;
        s->setAlias(QStringLiteral("old"));
        const QString path = settingsFile();
        PersistenceService::resetForTests();
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("{ this is not json");
        f.close();
        auto fresh = PersistenceService::initialize();
        QVERIFY(!fresh->getAlias());
        QVERIFY(fresh->getSecurityContext().certificateHash != fingerprint);
    }

    void failedWriteReachesTheCaller()
    {
        auto s = PersistenceService::initialize();
        Container c({overrideWith(persistenceProvider, s), overrideWith(deviceRawInfoProvider, rawInfo())});
        auto &settings = c.read(settingsProvider);
        // A folder where the file should go makes the atomic replace fail.
        QFile::remove(settingsFile());
        QVERIFY(QDir().mkdir(settingsFile()));
        QVERIFY_THROWS_EXCEPTION(StoreError, settings.setQuickSave(true));
        QCOMPARE(settings.state().quickSave, false);
    }

    void notifierWritesFirstThenPublishes()
    {
        auto s = PersistenceService::initialize();
        Container c({overrideWith(persistenceProvider, s), overrideWith(deviceRawInfoProvider, rawInfo())});
        auto &settings = c.read(settingsProvider);
        QCOMPARE(settings.state().alias, QStringLiteral("my-pc"));
        QSignalSpy published(&settings, &NotifierBase::stateChanged);
        bool storedBeforePublish = false;
        connect(&settings, &SettingsNotifier::autoSyncClipboardStored, this, [&](bool on) {
            storedBeforePublish = on && s->autoSyncClipboard() && !settings.state().autoSyncClipboard;
        });
        settings.setAutoSyncClipboard(true);
        QVERIFY(storedBeforePublish);
        settings.setAlias(QStringLiteral("书房"));
        settings.setLocale(AppLocale::zhHk);
        settings.setDestination(QStringLiteral("/tmp/in"));
        settings.setDestination(std::nullopt);
        QCOMPARE(published.count(), 5);
        QCOMPARE(s->getAlias(), QStringLiteral("书房"));
        QCOMPARE(s->getLocaleTag(), QStringLiteral("zh-HK"));
        settings.setLocale(std::nullopt);
        QVERIFY(!s->getLocaleTag() && !settings.state().locale && !settings.state().destination);

        Container other({overrideWith(persistenceProvider, s), overrideWith(deviceRawInfoProvider, rawInfo())});
        QVERIFY(other.read(settingsProvider).state() == settings.state());
        QCOMPARE(qHash(other.read(settingsProvider).state()), qHash(settings.state()));
        QVERIFY(toString(settings.state()).startsWith(QStringLiteral("SettingsState(showToken: ")));
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
