// The object-storage settings pages and the wide-area settings page, driven
// offscreen against the fake cloud: configurations are created, edited,
// deleted and chosen through the screens, and the cloud receives exactly
// what the forms hold (a stored secret key never travels back).

#include "cloud/account/storage_setup.h"
#include "cloud/account/user_config_provider.h"
#include "cloud/api/cloud_api_client.h"
#include "cloud/api/cloud_api_config.h"
#include "cloud/api/kvr_api.h"
#include "core/navigation/navigator.h"
#include "core/navigation/overlay_notifier.h"
#include "core/settings/settings_notifier.h"
#include "core/state/container.h"
#include "support/await_future.h"
#include "support/cloud_fixture.h"
#include "support/fake_cloud.h"
#include "support/qml_app.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace kvr;
using test::FakeCloud;

namespace {

// Used twice in initTestCase(): once to register the account with the fake cloud and once to log
// in as it, so both calls must see the same values.
const QString kMobile = QStringLiteral("13800000009");
const QString kPassword = QStringLiteral("pw-9");
// The paths serve as keys into the fake's record of requests: requestBody() looks up the last
// request sent to one of them.
const QString kUpdatePath = QStringLiteral("/app-api/kvr/storage-access-config/update");
const QString kCreatePath = QStringLiteral("/app-api/kvr/storage-access-config/create");

QJsonObject configJson(const QString &type, const QString &bucket,
                       const QString &secret = QStringLiteral("stored-secret"))
{
    return QJsonObject{{"type", type},
                       {"accessKey", "ak-" + bucket},
                       {"secretKey", secret},
                       {"bucketName", bucket},
                       {"serverUrl", "https://" + bucket + ".example.test"},
                       {"region", "r1"},
                       {"pathStyle", false}};
}

} // namespace

// All cases share one fake cloud, one app window and one login, made in initTestCase(). What keeps
// them apart is init(), which runs before each case and each data row. Cases set up cloud data
// directly through content(), act through the screens, then check three places: the screen, the
// app's provider state and the fake's content or recorded requests. State that init() doesn't
// reset has to be put back by the case that changed it.
class StorageScreensTest : public QObject {
    Q_OBJECT

private slots:
    // The order matters: the fake must exist before the app, because the app's container is built
    // with the client configuration the fake returns. Login comes after the home page is up, and
    // the drain ends the requests that followed it, so the first case starts quiet.
    void initTestCase()
    {
        CloudApiConfig config = buildCloudApiConfig();
        config.inactivityTimeout = std::chrono::milliseconds(2000);
        m_cloud = std::make_unique<FakeCloud>(config);
        m_userId = m_cloud->addUser(kMobile, kPassword, Account{QStringLiteral("小禾"), QString(), kMobile, 0});
        // The override replaces the cloud configuration in the app's container, which makes the
        // screens talk to the fake.
        m_app = std::make_unique<test::QmlApp>(
            std::vector<Container::Override>{overrideWith(cloudApiConfigProvider, m_cloud->clientConfig())});
        QVERIFY(m_app->window());
        m_app->window()->resize(1000, 900);
        QVERIFY(m_app->waitForItem(QStringLiteral("pcHomePage")));
        QCOMPARE(test::await(KvrApi::login(kMobile, kPassword)).code, 0);
        test::drainCloudRequests(m_app->container());
    }
    // Tears down in the reverse order of the setup: requests are drained while both sides still
    // exist, then the app goes before the cloud it talks to.
    void cleanupTestCase()
    {
        navigator().popToRoot();
        test::drainCloudRequests(m_app->container());
        m_app.reset();
        m_cloud.reset();
    }

    // Brings the shared app and account back to an empty start. Pages are closed first, so that
    // they start no more work, and the request record is cleared last, because the deletions here
    // are requests too and openManager() counts from an empty record.
    void init()
    {
        navigator().popToRoot();
        settle();
        // What the previous case left under way ends first.
        test::drainCloudRequests(m_app->container());
        // A toast left by the previous case would satisfy a wait for the same text at once, for
        // example two data rows that both expect the "created" message.
        overlay().showToast(QString());
        for (const QJsonObject &c : m_cloud->content().storageConfigs(m_userId))
            test::await(KvrApi::deleteStorageAccessConfig(c.value("id").toInteger()));
        // The configuration in use is also held locally, so deleting the cloud's entries is not
        // enough to return to "none chosen".
        m_app->container().read(userConfigProvider).setAccessConfig(std::nullopt);
        m_cloud->clearRequests();
    }

    void emptyAccountOffersAddAndDocumentation()
    {
        // openManager() returns only after the page's reads have ended, so the missing row below
        // means an empty list and not one still loading.
        openManager();
        QVERIFY(m_app->waitForItem(QStringLiteral("storageManagerAddFirst")));
        QVERIFY(m_app->showsText(QStringLiteral("添加新配置")));
        QVERIFY(m_app->showsText(QStringLiteral("查看配置文档(docs.test.invalid)")));
        QVERIFY(!m_app->item(QStringLiteral("storageConfigRow_0")));
    }

    // A new configuration for each provider, typed into the form and saved:
    // the cloud gets the fields as typed, the form closes and the list shows it.
    void createsConfigurationForEachProvider_data()
    {
        // An empty typedServer means the form is expected to fill in the address itself; otherwise
        // the field must start empty and the address is typed. The server column is what the cloud
        // must receive in both cases, and region is both what the form shows and what is sent. The
        // title is the provider's label, a dash and the bucket, which is "bkt" in each row.
        QTest::addColumn<QStringList>("providerClicks");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("typedServer");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("region");
        QTest::addColumn<QString>("title");
        // The defaults of a new form.
        QTest::newRow("bitful") << QStringList() << "bitful"
                                << "" << bitfulDefaultEndpoint() << "cn-east-1"
                                << "缤纷云-bkt";
        // Minio clears the address and the region.
        QTest::newRow("minio") << QStringList{"minio"} << "minio"
                               << "http://10.0.0.2:9000"
                               << "http://10.0.0.2:9000"
                               << ""
                               << "Minio私服-bkt";
        // Back to bitful after minio cleared them: the defaults come again.
        QTest::newRow("bitful after minio") << QStringList{"minio", "bitful"} << "bitful"
                                            << "" << bitfulDefaultEndpoint() << "cn-east-1"
                                            << "缤纷云-bkt";
        // The standard provider takes none of bitful's defaults: its own address is typed.
        QTest::newRow("s3") << QStringList{"s3"} << "s3"
                            << "https://s3.example.test"
                            << "https://s3.example.test"
                            << ""
                            << "标准s3-bkt";
    }
    void createsConfigurationForEachProvider()
    {
        QFETCH(QStringList, providerClicks);
        QFETCH(QString, type);
        QFETCH(QString, typedServer);
        QFETCH(QString, server);
        QFETCH(QString, region);
        QFETCH(QString, title);

        openManager();
        QVERIFY(m_app->click(QStringLiteral("storageManagerAddFirst")));
        settle();
        QVERIFY(m_app->waitForItem(QStringLiteral("storageAccessSettingsPage")));
        QVERIFY(m_app->showsText(QStringLiteral("新增云存储设置")));
        QVERIFY(!m_app->item(QStringLiteral("storageSettingsDelete")));
        // The choices are made in order, so the row with minio and then bitful goes through the
        // clearing before the defaults return.
        for (const QString &key : providerClicks)
            chooseProvider(key);
        // Checked before anything is typed. For "bitful" typedServer is empty, so the field must
        // hold the default endpoint; for "minio" it is set, so the field must be empty.
        QCOMPARE(fieldText("storageSettingsServerField"), typedServer.isEmpty() ? server : QString());
        QCOMPARE(fieldText("storageSettingsRegionField"), region);
        if (!typedServer.isEmpty())
            typeInto("storageSettingsServerField", typedServer);
        typeInto("storageSettingsAccessKeyField", QStringLiteral("my-ak"));
        typeInto("storageSettingsSecretKeyField", QStringLiteral("my-secret"));
        typeInto("storageSettingsBucketField", QStringLiteral("bkt"));
        // One click turns the switch over, and the request must then carry true, so this also
        // shows that a new form starts with path style off.
        QVERIFY(m_app->click(QStringLiteral("storageSettingsPathStyleSwitch")));
        QVERIFY(m_app->click(QStringLiteral("storageSettingsSave")));

        QVERIFY(m_app->waitUntil([&] { return toast() == QStringLiteral("创建成功"); }));
        // The toast and the return to the list are awaited separately, so the case doesn't depend
        // on which comes first.
        QVERIFY(
            m_app->waitUntil([&] { return navigator().currentName() == QStringLiteral("StorageAccessManagerPage"); }));
        const QJsonObject body = requestBody(kCreatePath);
        QCOMPARE(body.value("type").toString(), type);
        QCOMPARE(body.value("serverUrl").toString(), server);
        QCOMPARE(body.value("region").toString(), region);
        QCOMPARE(body.value("accessKey").toString(), QStringLiteral("my-ak"));
        QCOMPARE(body.value("secretKey").toString(), QStringLiteral("my-secret"));
        QCOMPARE(body.value("bucketName").toString(), QStringLiteral("bkt"));
        // Row 0 is the new entry because init() emptied the account.
        QCOMPARE(body.value("pathStyle").toBool(), true);
        // The list is read again through the form's callback.
        QVERIFY(m_app->waitUntil([&] { return text("storageConfigTitle_0") == title; }));
        QCOMPARE(text("storageConfigSubTitle_0"), server + QStringLiteral(" | my-ak"));
    }

    // An edit form never shows the stored secret; saving without typing one
    // sends none and the cloud keeps its own, typing one replaces it.
    void editSendsSecretOnlyWhenTyped_data()
    {
        // An empty value stands for leaving the secret field alone, not for typing an empty
        // secret.
        QTest::addColumn<QString>("typedSecret");
        QTest::newRow("untouched") << QString();
        QTest::newRow("new secret") << QStringLiteral("fresh-secret");
    }
    // Starts from a stored entry of type "aws" to cover two things at once: the form shows it as
    // the standard provider, and saving sends "s3" as its type even though the provider was not
    // touched.
    void editSendsSecretOnlyWhenTyped()
    {
        QFETCH(QString, typedSecret);
        // An unknown type is shown as the standard provider.
        const qint64 id =
            m_cloud->content().addStorageConfig(m_userId, configJson(QStringLiteral("aws"), QStringLiteral("old")));
        openManager();
        QVERIFY(m_app->click(QStringLiteral("storageConfigEdit_0")));
        settle();
        QVERIFY(m_app->waitForItem(QStringLiteral("storageAccessSettingsPage")));
        QVERIFY(m_app->showsText(QStringLiteral("修改：标准s3-old")));
        QCOMPARE(m_app->item(QStringLiteral("storageSettingsProvider"))->property("displayText").toString(),
                 QStringLiteral("标准s3"));
        QCOMPARE(fieldText("storageSettingsSecretKeyField"), QString());
        QCOMPARE(fieldText("storageSettingsAccessKeyField"), QStringLiteral("ak-old"));
        QCOMPARE(fieldText("storageSettingsServerField"), QStringLiteral("https://old.example.test"));
        // Looks through all visible texts and not just the secret field, so the stored secret
        // showing up in a title or label would fail as well.
        QVERIFY(!m_app->visibleTexts().join(' ').contains(QStringLiteral("stored-secret")));

        // The old name is selected first so that typing replaces "old" and doesn't add to it.
        selectAll("storageSettingsBucketField");
        m_app->typeText(QStringLiteral("renamed"));
        if (!typedSecret.isEmpty())
            typeInto("storageSettingsSecretKeyField", typedSecret);
        QVERIFY(m_app->click(QStringLiteral("storageSettingsSave")));
        QVERIFY(m_app->waitUntil([&] { return toast() == QStringLiteral("保存成功"); }));

        const QJsonObject body = requestBody(kUpdatePath);
        QCOMPARE(body.value("id").toInteger(), id);
        QCOMPARE(body.value("type").toString(), QStringLiteral("s3"));
        QCOMPARE(body.value("bucketName").toString(), QStringLiteral("renamed"));
        // isNull() is true for an explicit JSON null only; a key missing from the object gives an
        // undefined value, for which it is false. The request must therefore contain secretKey
        // with the value null when nothing was typed.
        if (typedSecret.isEmpty())
            QVERIFY(body.value("secretKey").isNull());
        else
            QCOMPARE(body.value("secretKey").toString(), typedSecret);
        // Reads the cloud's own copy, since the request alone doesn't show what became of the
        // secret. With nothing typed it must still be "stored-secret", otherwise "fresh-secret".
        const QJsonObject stored = m_cloud->content().storageConfigs(m_userId).constFirst();
        QCOMPARE(stored.value("secretKey").toString(),
                 typedSecret.isEmpty() ? QStringLiteral("stored-secret") : typedSecret);
        QVERIFY(m_app->waitUntil([&] { return text("storageConfigTitle_0") == QStringLiteral("标准s3-renamed"); }));
    }

    // A configuration the cloud no longer has: the save is refused with the
    // cloud's message and the form stays.
    void refusedSaveKeepsTheForm()
    {
        const qint64 id =
            m_cloud->content().addStorageConfig(m_userId, configJson(QStringLiteral("minio"), QStringLiteral("gone")));
        openManager();
        QVERIFY(m_app->click(QStringLiteral("storageConfigEdit_0")));
        settle();
        // Deleted by a direct call while the form is open, so the form still holds the id of an
        // entry that is gone when it saves.
        test::await(KvrApi::deleteStorageAccessConfig(id));
        QVERIFY(m_app->click(QStringLiteral("storageSettingsSave")));
        // The text is the screen's own prefix followed by the message from the cloud, so this also
        // checks that the message gets through.
        QVERIFY(m_app->waitUntil([&] { return toast() == QStringLiteral("保存失败：存储配置不存在"); }));
        QCOMPARE(navigator().currentName(), QStringLiteral("StorageAccessSettingsPage"));
    }

    // Deletes the second of two entries, so that a wrong id or row would show: "keep" must remain
    // in row 0, and the cloud must hold exactly one entry.
    void deleteRemovesTheConfiguration()
    {
        m_cloud->content().addStorageConfig(m_userId, configJson(QStringLiteral("bitful"), QStringLiteral("keep")));
        m_cloud->content().addStorageConfig(m_userId, configJson(QStringLiteral("minio"), QStringLiteral("drop")));
        openManager();
        // Waits for the title and not just the row, which proves that row 1 is the entry about to
        // be deleted.
        QVERIFY(m_app->waitUntil([&] { return text("storageConfigTitle_1") == QStringLiteral("Minio私服-drop"); }));
        QVERIFY(m_app->click(QStringLiteral("storageConfigEdit_1")));
        settle();
        QVERIFY(m_app->click(QStringLiteral("storageSettingsDelete")));
        QVERIFY(
            m_app->waitUntil([&] { return navigator().currentName() == QStringLiteral("StorageAccessManagerPage"); }));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("storageConfigRow_1")); }));
        QCOMPARE(text("storageConfigTitle_0"), QStringLiteral("缤纷云-keep"));
        QCOMPARE(m_cloud->content().storageConfigs(m_userId).size(), 1);
    }

    // No radio is on while none is in use; a row tap switches in the cloud
    // and locally, a refused switch changes nothing.
    void choosingSwitchesTheConfigurationInUse()
    {
        m_cloud->content().addStorageConfig(m_userId, configJson(QStringLiteral("bitful"), QStringLiteral("a")));
        const qint64 second =
            m_cloud->content().addStorageConfig(m_userId, configJson(QStringLiteral("s3"), QStringLiteral("b")));
        openManager();
        // radio() gives false for a row that doesn't exist, so the rows must be there before "no
        // radio is on" means anything.
        QVERIFY(m_app->waitForItem(QStringLiteral("storageConfigRow_1")));
        QVERIFY(!radio(0) && !radio(1));

        // This switch goes through the row and the refused one below through the radio button, so
        // both ways of choosing are covered.
        QVERIFY(m_app->click(QStringLiteral("storageConfigRow_1")));
        QVERIFY(m_app->waitUntil([&] { return toast() == QStringLiteral("切换设置成功！"); }));
        QVERIFY(m_app->waitUntil([&] { return radio(1); }));
        QVERIFY(!radio(0));
        // The choice is checked in the cloud and in the local state as well as on screen, because
        // the three could differ.
        QCOMPARE(m_cloud->content().selectedStorageConfig(m_userId), second);
        QCOMPARE(m_app->container().read(userConfigProvider).state().storageAccessConfigId,
                 std::optional<qint64>(second));

        // The first one vanished from the cloud meanwhile: its radio is refused.
        test::await(KvrApi::deleteStorageAccessConfig(
            m_cloud->content().storageConfigs(m_userId).constFirst().value("id").toInteger()));
        overlay().showToast(QString());
        QVERIFY(m_app->click(QStringLiteral("storageConfigRadio_0")));
        QVERIFY(m_app->waitUntil([&] { return toast() == QStringLiteral("切换设置失败：存储配置不存在"); }));
        QVERIFY(!radio(0));
        // The refusal must leave the earlier choice alone: row 1 stays on and the local id is
        // still that of the second entry.
        QVERIFY(radio(1));
        QCOMPARE(m_app->container().read(userConfigProvider).state().storageAccessConfigId,
                 std::optional<qint64>(second));
    }

    // The wide-area page names the configuration in use; leaving the storage
    // page without a switch keeps the entry, a switch there shows the new one.
    void fileHelperSettingsFollowTheStoragePage()
    {
        // The entry exists but is not selected, so the wide-area page must still ask for a
        // configuration.
        m_cloud->content().addStorageConfig(m_userId, configJson(QStringLiteral("bitful"), QStringLiteral("pics")));
        push(QStringLiteral("FileHelperSettingsPage"));
        QVERIFY(m_app->waitForItem(QStringLiteral("fileHelperSettingsPage")));
        QVERIFY(m_app->showsText(QStringLiteral("广域网设置")));
        QVERIFY(m_app->waitUntil([&] { return m_cloud->requests().size() >= 1; }));
        QCOMPARE(text("fileHelperStorageEntry"), QStringLiteral("请先配置S3云存储"));

        QVERIFY(m_app->click(QStringLiteral("fileHelperStorageEntry")));
        settle();
        QVERIFY(m_app->waitForItem(QStringLiteral("storageConfigRow_0")));
        // Goes back without tapping a row: having seen the list must not count as choosing from
        // it.
        QVERIFY(m_app->click(QStringLiteral("storageManagerBarBack")));
        settle();
        QCOMPARE(text("fileHelperStorageEntry"), QStringLiteral("请先配置S3云存储"));

        QVERIFY(m_app->click(QStringLiteral("fileHelperStorageEntry")));
        settle();
        QVERIFY(m_app->click(QStringLiteral("storageConfigRow_0")));
        QVERIFY(m_app->waitUntil([&] { return toast() == QStringLiteral("切换设置成功！"); }));
        QVERIFY(m_app->click(QStringLiteral("storageManagerBarBack")));
        settle();
        QVERIFY(m_app->waitUntil([&] { return text("fileHelperStorageEntry") == QStringLiteral("缤纷云-pics"); }));
    }

    // The automatic-download switch is stored in the cloud and follows the
    // user configuration; a refusal leaves it where it was, with the toast.
    void autoDownloadSwitchIsKeptInTheCloud()
    {
        // Loads the local configuration from the cloud before the page opens, so the first check
        // compares against the cloud's value.
        test::await(m_app->container().read(userConfigProvider).fetchUserConfig());
        push(QStringLiteral("FileHelperSettingsPage"));
        const QString toggle = QStringLiteral("fileHelperAutoDownloadSwitch");
        QVERIFY(m_app->waitForItem(toggle));
        QVERIFY(!checked(toggle));

        QVERIFY(m_app->click(toggle));
        QVERIFY(m_app->waitUntil([&] { return checked(toggle); }));
        QCOMPARE(m_cloud->content().userConfig(m_userId).value("enableAutoDownload").toBool(), true);
        // Fetches again to show that the switch stays on with the value the cloud returns, and not
        // just because of the local change.
        test::await(m_app->container().read(userConfigProvider).fetchUserConfig());
        QVERIFY(checked(toggle));

        // Sets up a failure for the update path, so the next click on the switch is refused with a
        // server error.
        m_cloud->failNext(FakeCloud::Fault::http500, QStringLiteral("/app-api/kvr/user-config/update"));
        QVERIFY(m_app->click(toggle));
        QVERIFY(m_app->waitUntil([&] { return toast().startsWith(QStringLiteral("自动下载设置失败：")); }));
        // The click asked for off, so a switch that is still on shows that the refused change did
        // not stick.
        QVERIFY(checked(toggle));
        QCOMPARE(m_cloud->content().userConfig(m_userId).value("enableAutoDownload").toBool(), true);
        // Restore the default for the other cases.
        test::await(m_app->container().read(userConfigProvider).setAutoDownload(false));
    }

    // A cloud file send first needs a configuration in use; one this device
    // has not heard of (chosen on another device) is read from the cloud.
    // Without one the toast says why and the storage page opens.
    void cloudFileSendNeedsAStorageConfiguration_data()
    {
        // A configId of 0 is turned into "no value" before the check, while -1 is stored as it is
        // and must be treated like none. lanUnreachable decides which of the two toasts appears
        // when no configuration is in use. An empty expectedToast means that the send may go
        // ahead.
        QTest::addColumn<qint64>("configId"); // 0: none chosen here
        QTest::addColumn<bool>("chosenInTheCloud");
        QTest::addColumn<bool>("lanUnreachable");
        QTest::addColumn<QString>("expectedToast");
        const QString autoText = QStringLiteral("检测局域网无法连接，因您尚未配置S3云存储，无法通过广域网发送文件");
        const QString docsText =
            QStringLiteral("检测到您尚未配置S3云存储，请按照官网(docs.test.invalid)的文档说明来配置");
        QTest::newRow("none, auto") << qint64(0) << false << true << autoText;
        QTest::newRow("none, remote") << qint64(0) << false << false << docsText;
        QTest::newRow("-1, remote") << qint64(-1) << false << false << docsText;
        QTest::newRow("-1, auto") << qint64(-1) << false << true << autoText;
        // No configuration is added to the cloud for this row; an id held locally is enough to
        // pass.
        QTest::newRow("chosen") << qint64(7) << false << true << QString();
        // Nothing is set locally, so this row passes only if the check asks the cloud.
        QTest::newRow("chosen on another device") << qint64(0) << true << false << QString();
    }
    void cloudFileSendNeedsAStorageConfiguration()
    {
        QFETCH(qint64, configId);
        QFETCH(bool, chosenInTheCloud);
        QFETCH(bool, lanUnreachable);
        QFETCH(QString, expectedToast);
        if (chosenInTheCloud)
            m_cloud->content().selectStorageConfig(
                m_userId,
                m_cloud->content().addStorageConfig(m_userId,
                                                    configJson(QStringLiteral("minio"), QStringLiteral("x"))));
        auto &settings = m_app->container().read(userConfigProvider);
        // Set after the cloud's selection, so the local state is exactly what the row describes.
        settings.setAccessConfig(configId ? std::optional<qint64>(configId) : std::nullopt);
        const bool ready = test::await(checkStorageForCloudFiles(m_app->container(), lanUnreachable));
        // One column gives both results: an empty toast goes with true, any text with false.
        QCOMPARE(ready, expectedToast.isEmpty());
        QCOMPARE(toast(), expectedToast);
        settle();
        // The name is empty at the root, so a send that may go ahead must not have opened a page.
        QCOMPARE(navigator().currentName(), ready ? QString() : QStringLiteral("StorageAccessManagerPage"));
        // The id found in the cloud must also have been stored locally, not just used for this one
        // answer.
        if (chosenInTheCloud)
            QCOMPARE(settings.state().storageAccessConfigId,
                     std::optional<qint64>(m_cloud->content().selectedStorageConfig(m_userId)));
    }

    // The storage page shows the configuration the cloud has in use, and a
    // send goes by what it shows.
    void thePageShowsTheCloudsChoice()
    {
        m_cloud->content().addStorageConfig(m_userId, configJson(QStringLiteral("bitful"), QStringLiteral("a")));
        const qint64 chosen =
            m_cloud->content().addStorageConfig(m_userId, configJson(QStringLiteral("s3"), QStringLiteral("b")));
        // Selecting in the fake's content bypasses the app, which learns of the choice only when
        // the page reads it.
        m_cloud->content().selectStorageConfig(m_userId, chosen); // on another device
        openManager();
        QVERIFY(m_app->waitForItem(QStringLiteral("storageConfigRow_1")));
        QVERIFY(m_app->waitUntil([&] { return radio(1); }));
        QVERIFY(!radio(0));
        QCOMPARE(m_app->container().read(userConfigProvider).state().storageAccessConfigId,
                 std::optional<qint64>(chosen));
    }

    // Set KVR_SCREENSHOT_DIR to look at the pages in both themes.
    void screenshots()
    {
        // Makes pictures for a person to look at and compares nothing by itself, so it is skipped
        // unless a target directory is given.
        const QString dir = qEnvironmentVariable("KVR_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("KVR_SCREENSHOT_DIR not set");
        m_cloud->content().addStorageConfig(m_userId, configJson(QStringLiteral("bitful"), QStringLiteral("photos")));
        const qint64 used = m_cloud->content().addStorageConfig(
            m_userId, configJson(QStringLiteral("minio"), QStringLiteral("backup")));
        m_cloud->content().selectStorageConfig(m_userId, used);
        auto &settings = m_app->container().read(settingsProvider);
        // The short wait runs the event loop, giving the page and any popup time to finish drawing
        // before the window is grabbed.
        const auto save = [&](const QString &name) {
            QTest::qWait(400);
            QVERIFY(m_app->window()->grabWindow().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
        };
        // Dark comes second, so the app is still dark after the loop. That is why the empty page
        // is saved in dark first and then in light, which also leaves the light theme set at the
        // end.
        for (const auto &[theme, name] : {std::pair{ThemeMode::light, "light"}, std::pair{ThemeMode::dark, "dark"}}) {
            const QString suffix = QLatin1Char('-') + QLatin1String(name);
            settings.setTheme(theme);
            navigator().popToRoot();
            settle();
            push(QStringLiteral("FileHelperSettingsPage"));
            save(QStringLiteral("file-helper-settings") + suffix);
            QVERIFY(m_app->click(QStringLiteral("fileHelperStorageEntry")));
            settle();
            QVERIFY(m_app->waitForItem(QStringLiteral("storageConfigRow_1")));
            save(QStringLiteral("storage-manager") + suffix);
            QVERIFY(m_app->click(QStringLiteral("storageConfigEdit_1")));
            settle();
            save(QStringLiteral("storage-edit") + suffix);
            // Returns from the edit form to the list, where the add button for the next picture
            // is.
            navigator().pop();
            settle();
            QVERIFY(m_app->click(QStringLiteral("storageManagerAdd")));
            settle();
            save(QStringLiteral("storage-new") + suffix);
            QVERIFY(m_app->click(QStringLiteral("storageSettingsProvider")));
            save(QStringLiteral("storage-new-providers") + suffix);
            // Closes the provider list, so that the next round doesn't start with a popup open.
            m_app->pressKey(Qt::Key_Escape);
        }
        // The last two pictures show the list without entries, so the configurations are removed
        // before the page is opened again.
        for (const QJsonObject &c : m_cloud->content().storageConfigs(m_userId))
            test::await(KvrApi::deleteStorageAccessConfig(c.value("id").toInteger()));
        navigator().popToRoot();
        settle();
        push(QStringLiteral("StorageAccessManagerPage"));
        save(QStringLiteral("storage-manager-empty-dark"));
        settings.setTheme(ThemeMode::light);
        save(QStringLiteral("storage-manager-empty-light"));
    }

private:
    // Both notifiers are read from the app's container on each call, so these helpers work only
    // while m_app exists.
    Navigator &navigator() { return m_app->container().read(navigatorProvider); }
    OverlayNotifier &overlay() { return m_app->container().read(overlayProvider); }
    QString toast() { return overlay().state().toast; }

    // Waits until the page stack reports that its transition is over. Call it after anything that
    // changes the page: during a transition the next click could miss its target or reach the page
    // that is leaving.
    void settle()
    {
        QVERIFY(m_app->waitUntil([&] { return !m_app->find(QStringLiteral("pageStack"))->property("busy").toBool(); }));
    }
    void push(const QString &page)
    {
        navigator().pushPage(page);
        settle();
    }
    // Opens the storage page and returns once its data is there. Set up cloud content before
    // calling it, because the page reads on opening.
    void openManager()
    {
        push(QStringLiteral("StorageAccessManagerPage"));
        QVERIFY(m_app->waitForItem(QStringLiteral("storageAccessManagerPage")));
        // The list and the configuration in use have been read.
        QVERIFY(m_app->waitUntil([&] {
            // Both conditions are needed: nothing is pending before the page has sent its first
            // request, and two recorded requests may still be waiting for their answers. The count
            // includes requests made earlier in the same case, so it relies on the record having
            // been cleared in init().
            return m_cloud->requests().size() >= 2 &&
                m_app->container().read(cloudClientProvider)->pendingRequests() == 0;
        }));
    }
    // A missing item gives an empty string and not a failure, which lets waitUntil() poll for a
    // text before its row has been created. A comparison with an empty string therefore doesn't
    // prove that the item exists.
    QString text(const char *name) const
    {
        QObject *item = m_app->find(QString::fromLatin1(name));
        return item ? item->property("text").toString() : QString();
    }
    QString fieldText(const char *name) const { return text(name); }
    // A missing item counts as not checked, so wait for the item before asserting that something
    // is off.
    bool checked(const QString &name) const
    {
        QObject *item = m_app->find(name);
        return item && item->property("checked").toBool();
    }
    bool radio(int row) const { return checked(QStringLiteral("storageConfigRadio_%1").arg(row)); }
    // Opens the provider list, clicks the entry for the key and waits for that entry to disappear,
    // since a list that is still open could take the next click.
    void chooseProvider(const QString &key)
    {
        QVERIFY(m_app->click(QStringLiteral("storageSettingsProvider")));
        QVERIFY(m_app->click(QStringLiteral("storageSettingsProviderItem_") + key));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("storageSettingsProviderItem_") + key); }));
    }
    // The click gives the field the focus that Ctrl+A needs. What is typed next replaces the whole
    // content.
    void selectAll(const char *field)
    {
        QVERIFY(m_app->click(QString::fromLatin1(field)));
        m_app->pressKey(Qt::Key_A, Qt::ControlModifier);
    }
    // Reads the field back after typing, so a lost key press fails here and not later as a
    // puzzling difference in the request.
    void typeInto(const char *field, const QString &value)
    {
        selectAll(field);
        m_app->typeText(value);
        QCOMPARE(fieldText(field), value);
    }
    // Takes the last request sent to the path, so call it after the toast has shown that the save
    // is done. A body that is not a JSON object gives an empty object, and the comparisons that
    // follow then fail.
    QJsonObject requestBody(const QString &path) const
    {
        return QJsonDocument::fromJson(m_cloud->last(path).body).object();
    }

    // Declared before m_app so that, if cleanupTestCase() has not already reset them, the app is
    // still destroyed first: members are destroyed in reverse order.
    std::unique_ptr<FakeCloud> m_cloud;
    std::unique_ptr<test::QmlApp> m_app;
    // Set once when the account is added; the fake's content is looked up by it in every case that
    // sets up or checks cloud data.
    qint64 m_userId = 0;
};

// Supplies main() and runs the private slots as cases, calling one with a matching "_data" slot
// once per row. Because the class with Q_OBJECT is defined in this source file, its generated moc
// code has to be included below it.
QTEST_MAIN(StorageScreensTest)
#include "tst_storage_screens.moc"
