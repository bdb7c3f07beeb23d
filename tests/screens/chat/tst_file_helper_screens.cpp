// The file-helper conversation in the real root view against the fake cloud:
// signed out, the all-devices conversation shows how the local network and
// the cloud stand and refuses a text with the reason; signed in, it sends a
// text and shows it, shows a message another device of the account sent,
// sends a failed text again as the same message, and sends the outbox
// through the cloud only with a storage chosen,
// emptying it only once the cloud took the message. In the conversation
// with one own device: the presence and transfer-mode row, the "选择传输方式"
// dialog, and each mode's route while the device does not answer on the
// local network. Files from another device come through the fake object
// store: a file waiting for the user downloads on a click and then opens,
// its menu acts on the downloaded file, the images and videos of a message
// open in the gallery, and a message of more than ten files lists the rest
// in a sheet.

#include "cloud/account/cloud_devices_notifier.h"
#include "cloud/account/user_config_provider.h"
#include "cloud/account/user_provider.h"
#include "cloud/api/cloud_api_client.h"
#include "cloud/im/im_msg_provider.h"
#include "cloud/im/im_utils.h"
#include "cloud/im/init_im.h"
#include "model/cloud/cloud_msg_data.h"
#include "model/cloud/msg_file_data.h"
#include "cloud/transfer/im_file_msg_provider.h"
#include "core/files/destination.h"
#include "core/i18n/error_text.h"
#include "core/navigation/navigator.h"
#include "core/identity/own_device.h"
#include "core/settings/settings_notifier.h"
#include "nearby/chat/chat_state_provider.h"
#include "nearby/discovery/nearby_devices_notifier.h"
#include "core/shell/file_hand_off.h"
#include "home/files/file_menu_actions.h"
#include "home/media/media_entry.h"
#include "home/progress/file_size_text.h"
#include "nearby/transfer/cross_file_converters.h"
#include "nearby/transfer/selected_sending_files_notifier.h"
#include "support/await_future.h"
#include "support/cloud_fixture.h"
#include "support/fake_cloud.h"
#include "support/fake_im.h"
#include "support/fake_object_store.h"
#include "support/qml_app.h"
#include "support/screen_look.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

using namespace kvr;
using test::await;
using test::FakeCloud;

namespace {

const QString kMobile = QStringLiteral("13800000001");
const QString kPassword = QStringLiteral("pw-123456");
const QString kSendPath = QStringLiteral("/app-api/kvr/msg/send-msg-to-file-helper");
const QString kStudyDid = QStringLiteral("did-study-pc");
const QString kStudyAlias = QStringLiteral("书房电脑");
const QString kStudyFingerprint = QStringLiteral("fp-study-pc");

// The desktop's side of opening files and showing folders.
class RecordingDesktop : public QObject, public FileHandOff {
    Q_OBJECT
public:
    QList<QUrl> openedUrls;
    QList<QPair<QString, QString>> folders;
    bool openFile(const QString &path) override { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }
    void openFolder(const std::optional<QString> &fileName, const QString &folder) override
    {
        folders.append({fileName.value_or(QString()), folder});
    }
public slots:
    void openUrl(const QUrl &url) { openedUrls.append(url); }
};

// A file another device sent: its name, type code and content.
struct SentFile {
    QString fileId;
    QString name;
    int type = 400;
    QByteArray content;
};

QByteArray pngBytes(QRgb colour)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The file rows under an item (a message, or the sheet of all its files).
QStringList fileRowsUnder(QQuickItem *root)
{
    QStringList ids;
    if (!root)
        return ids;
    for (QQuickItem *child : root->childItems()) {
        if (child->objectName().startsWith(QStringLiteral("imFileItem_")))
            ids << child->objectName().mid(11);
        ids << fileRowsUnder(child);
    }
    return ids;
}

QQuickItem *fileRowUnder(QQuickItem *root, const QString &fileId)
{
    for (QQuickItem *child : root ? root->childItems() : QList<QQuickItem *>()) {
        if (child->objectName() == QStringLiteral("imFileItem_") + fileId)
            return child;
        if (QQuickItem *found = fileRowUnder(child, fileId))
            return found;
    }
    return nullptr;
}

} // namespace

class FileHelperScreensTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeCloud> m_cloud;
    std::shared_ptr<test::FakeIm> m_im;
    std::unique_ptr<test::QmlApp> m_app;
    QTemporaryDir m_files;
    std::unique_ptr<test::FakeObjectStore> m_store;
    RecordingDesktop m_desktop;
    qint64 m_userId = 0;
    qint64 m_clock = 0;

    Navigator &navigator() { return m_app->container().read(navigatorProvider); }
    SelectedSendingFilesNotifier &outbox() { return m_app->container().read(selectedSendingFilesProvider); }

    bool toastStartingWith(const QString &prefix)
    {
        return m_app->waitUntil([&] {
            const QStringList texts = m_app->visibleTexts();
            return std::any_of(texts.cbegin(), texts.cend(), [&](const QString &t) { return t.startsWith(prefix); });
        });
    }

    // The texts of the messages the cloud holds for the account, oldest first.
    QStringList cloudTexts()
    {
        QStringList texts;
        for (const QJsonObject &m : m_cloud->content().messages(m_userId))
            if (m.value("msgType").toInt() == 0)
                texts << QString::fromUtf8(QByteArray::fromBase64(m.value("msgData").toString().toLatin1()));
        return texts;
    }

    void type(const QString &field, const QString &value)
    {
        QVERIFY(m_app->click(field));
        m_app->pressKey(Qt::Key_A, Qt::ControlModifier);
        m_app->pressKey(Qt::Key_Delete);
        m_app->typeText(value);
    }

    void signIn(const QString &mobile = kMobile, const QString &password = kPassword)
    {
        if (m_app->container().read(userProvider).isLogined())
            return;
        QVERIFY(m_app->click(QStringLiteral("headerName")));
        QVERIFY(m_app->waitUntil([&] { return navigator().currentName() == QStringLiteral("LoginPage"); }));
        type(QStringLiteral("loginMobileInput"), mobile);
        type(QStringLiteral("loginPasswordInput"), password);
        QVERIFY(m_app->click(QStringLiteral("loginSubmit")));
        QVERIFY(m_app->waitUntil([&] { return navigator().state().entries.isEmpty(); }));
        QVERIFY(m_app->container().read(userProvider).isLogined());
        test::drainCloudRequests(m_app->container());
    }

    void openAllDevices()
    {
        signIn();
        QVERIFY(m_app->click(QStringLiteral("fileHelperRow")));
        QVERIFY(m_app->waitForItem(QStringLiteral("fileHelperPage")));
        QCOMPARE(m_app->find(QStringLiteral("fileHelperTitle"))->property("text").toString(),
                 QStringLiteral("全部设备"));
    }

    // Another device of the account whose LAN port nobody listens on.
    CloudDevice studyDevice()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        const quint16 closedPort = probe.serverPort();
        probe.close();
        CloudDevice device;
        device.id = 91;
        device.uuid = QStringLiteral("uuid-study");
        device.did = kStudyDid;
        device.ip = QStringLiteral("127.0.0.1");
        device.version = QStringLiteral("2.0");
        device.port = closedPort;
        device.fingerprint = kStudyFingerprint;
        device.alias = kStudyAlias;
        device.deviceModel = QStringLiteral("Linux");
        device.deviceType = QStringLiteral("desktop");
        device.userId = m_userId;
        return device;
    }

    // Another device of the account, named `name` in its ids.
    CloudDevice otherDevice(qint64 id, const QString &name, const QString &alias)
    {
        CloudDevice device = studyDevice();
        device.id = id;
        device.uuid = QStringLiteral("uuid-") + name;
        device.did = QStringLiteral("did-%1-pc").arg(name);
        device.alias = alias;
        device.fingerprint = QStringLiteral("fp-%1-pc").arg(name);
        return device;
    }

    // The key of this device's conversation with that one.
    QString keyWith(const QString &did)
    {
        return ImUtils::generateConversationKey(
            did, m_app->container().read(ownDeviceProvider).state().did.value_or(QString()));
    }

    // One notch of the wheel up, over the middle of the list.
    void wheelUp(QQuickItem *list)
    {
        const QPointF middle = list->mapToScene({list->width() / 2, list->height() / 2});
        QWheelEvent wheel(middle, m_app->window()->mapToGlobal(middle.toPoint()), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QGuiApplication::sendEvent(m_app->window(), &wheel);
    }

    // Scrolled up as far as the list goes (its top margin shown), again as
    // the list learns the height of the rows above.
    bool scrollToTop(QQuickItem *list)
    {
        return m_app->waitUntil([&] {
            list->setProperty("contentY", list->property("originY").toReal() - list->property("topMargin").toReal());
            return list->property("atYBeginning").toBool();
        });
    }

    // Pages older messages in as a person does at the top (scrolled there,
    // and the wheel turned up where that brings nothing), each round
    // bringing some, until the list holds `rows`.
    bool pageInTo(QQuickItem *list, int rows)
    {
        const auto count = [&] { return list->property("count").toInt(); };
        for (int round = 0; round < 10 && count() < rows; ++round) {
            if (!m_app->waitUntil([&] { return !helperPaging(); }))
                return false;
            const int before = count();
            if (!scrollToTop(list) || !m_app->waitUntil([&] { return !helperPaging(); }))
                return false;
            if (count() == before)
                wheelUp(list);
            if (!m_app->waitUntil([&] { return count() > before; })) {
                qWarning("no older messages came in after %d", before);
                return false;
            }
        }
        return count() == rows;
    }

    QString studyKey()
    {
        return ImUtils::generateConversationKey(
            kStudyDid, m_app->container().read(ownDeviceProvider).state().did.value_or(QString()));
    }

    void openStudyDevice()
    {
        signIn();
        auto &roster = m_app->container().read(cloudDeviceProvider);
        if (!roster.getCloudDevice(kStudyDid))
            roster.setDeviceOnline(studyDevice());
        QVERIFY(m_app->click(QStringLiteral("deviceRow_") + kStudyAlias));
        QVERIFY(m_app->waitUntil([&] {
            QObject *title = m_app->find(QStringLiteral("fileHelperTitle"));
            return title && title->property("text").toString() == QStringLiteral("我的设备-") + kStudyAlias;
        }));
    }

    QString shownText(const QString &name) { return m_app->find(name)->property("text").toString(); }

    // The shown conversation is reading an older page.
    bool helperPaging()
    {
        QObject *list = m_app->find(QStringLiteral("fileHelperList"));
        QObject *helper = list ? list->property("conversation").value<QObject *>() : nullptr;
        return helper && helper->property("paging").toBool();
    }

    // Waits until "选择传输方式" is open (its rows shown), or closed.
    bool modeDialogShown(bool shown)
    {
        return m_app->waitUntil([&] {
            const bool open = navigator().currentName() == QStringLiteral("TransferModeDialog");
            return shown ? open && !modeRows().isEmpty() : !open && modeRows().isEmpty();
        });
    }

    // The rows of the open "选择传输方式" dialog, top to bottom.
    QStringList modeRows()
    {
        QList<QQuickItem *> rows;
        for (QQuickItem *item : m_app->shownItems())
            if (item->objectName().startsWith(QStringLiteral("transferModeRow_")))
                rows << item;
        std::sort(rows.begin(), rows.end(), [](QQuickItem *a, QQuickItem *b) {
            return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
        });
        QStringList names;
        for (QQuickItem *row : rows)
            names << row->objectName().mid(QStringLiteral("transferModeRow_").size());
        return names;
    }

    // A file sent in auto (the mode of the open conversation) while the
    // account has no storage chosen: the toast, the storage page, and the
    // file stays in the outbox (then emptied; the storage chosen again).
    void autoFilesWithoutStorage(const QString &toast)
    {
        const qint64 chosen = m_cloud->content().selectedStorageConfig(m_userId);
        m_cloud->content().selectStorageConfig(m_userId, -1);
        m_app->container().read(userConfigProvider).setAccessConfig(std::nullopt);
        addFileToOutbox(QStringLiteral("草稿.txt"));
        const bool sent = m_app->click(QStringLiteral("chatInputSend"));
        const bool toasted = toastStartingWith(toast);
        const QString shown = m_app->visibleTexts().join(QLatin1Char('|'));
        const bool paged =
            m_app->waitUntil([&] { return navigator().currentName() == QStringLiteral("StorageAccessManagerPage"); });
        const qsizetype kept = outbox().state().size();
        // As it was for the tests after this one, whatever happened.
        await(outbox().reset());
        m_cloud->content().selectStorageConfig(m_userId, chosen);
        if (paged)
            navigator().pop();
        QVERIFY(sent);
        QVERIFY2(toasted, qPrintable(shown));
        QVERIFY(paged);
        QCOMPARE(kept, 1);
    }

    void sendFromTheInput(const QString &text)
    {
        type(QStringLiteral("chatInputField"), text);
        m_app->pressKey(Qt::Key_Return);
    }

    QString addFileToOutbox(const QString &name)
    {
        const QString path = m_files.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("content of " + name.toUtf8());
        f.close();
        await(outbox().addFiles<QString>([](const QString &p) { return CrossFileConverters::convertFilePath(p); },
                                         {path}));
        return path;
    }

    ImFileMsgProvider &transfers() { return m_app->container().read(imFileMsgProvider); }
    QString receiveDir() { return getUserFileSaveDir(m_app->container()); }

    QString fileBody(const QString &msgId, const QList<SentFile> &files)
    {
        FileMsgReqBody body;
        for (const SentFile &f : files)
            body.files.append(
                MsgFileData{f.fileId, msgId, f.name, f.type, f.content.size(), false, 10, true, {}, {}, {}});
        return QString::fromUtf8(toJsonText(body));
    }

    // Another device sends these files through the object store; the
    // conversation's sync button fetches the message.
    void receive(const QString &msgId, const QList<SentFile> &files)
    {
        for (const SentFile &f : files)
            m_store->putObject(QString::number(m_userId) + '/' + f.fileId, f.content);
        m_cloud->content().addMessage(m_userId, msgId, QStringLiteral("all"), fileBody(msgId, files),
                                      QDateTime::currentMSecsSinceEpoch() + ++m_clock * 1000, 1);
        const auto syncIdle = [&] {
            QQuickItem *button = m_app->item(QStringLiteral("fileHelperSync"));
            for (QQuickItem *up = button; up; up = up->parentItem())
                if (up->property("spinning").isValid())
                    return !up->property("spinning").toBool();
            return false;
        };
        // A sync under way ignores the button.
        QVERIFY(m_app->waitUntil(syncIdle));
        QVERIFY(m_app->click(QStringLiteral("fileHelperSync")));
        QVERIFY(m_app->waitForItem(QStringLiteral("imFileMessage_") + msgId, 8000));
        // The sync ends with its own toast, which would take the place of the
        // next step's.
        QVERIFY(m_app->waitUntil(syncIdle, 8000));
        QVERIFY(toastStartingWith(QStringLiteral("同步了")));
    }

    QString statusOf(const QString &fileId)
    {
        QQuickItem *status = m_app->item(QStringLiteral("imFileStatus_") + fileId);
        return status ? status->property("text").toString() : QString();
    }

    // Opens the row's menu and chooses an entry.
    bool choose(const QString &fileId, const QString &entry)
    {
        // The menu of the previous choice has closed first.
        m_app->waitUntil([&] { return !m_app->item(QStringLiteral("imFileMenu_delete")); });
        if (!m_app->click(QStringLiteral("imFileItem_") + fileId, Qt::RightButton))
            return false;
        return m_app->click(QStringLiteral("imFileMenu_") + entry);
    }

    QStringList menuEntries(const QString &fileId)
    {
        QStringList ids;
        if (!m_app->click(QStringLiteral("imFileItem_") + fileId, Qt::RightButton) ||
            !m_app->waitForItem(QStringLiteral("imFileMenu_delete")))
            return ids;
        for (QQuickItem *item : m_app->shownItems())
            if (item->objectName().startsWith(QStringLiteral("imFileMenu_")))
                ids << item->objectName().mid(11);
        m_app->pressKey(Qt::Key_Escape);
        m_app->waitUntil([&] { return !m_app->item(QStringLiteral("imFileMenu_delete")); });
        return ids;
    }

private slots:
    void initTestCase()
    {
        CloudApiConfig config = buildCloudApiConfig();
        config.inactivityTimeout = std::chrono::milliseconds(1500);
        m_cloud = std::make_unique<FakeCloud>(config);
        m_userId = m_cloud->addUser(kMobile, kPassword, Account{QStringLiteral("小青"), QString(), kMobile, 7});
        // The cloud takes messages only from an account with a storage chosen.
        m_cloud->content().selectStorageConfig(
            m_userId, m_cloud->content().addStorageConfig(m_userId, QJsonObject{{"name", "backup"}}));
        m_store = std::make_unique<test::FakeObjectStore>(m_files.filePath(QStringLiteral("store")));
        m_cloud->content().presign = [this](const QByteArray &method, const QString &path) {
            return m_store->presign(method, path);
        };
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_desktop, "openUrl");
        file_menu::useFileHandOff(&m_desktop);
        m_im = test::FakeIm::install();
        m_app = std::make_unique<test::QmlApp>(
            std::vector<Container::Override>{overrideWith(cloudApiConfigProvider, m_cloud->clientConfig())});
        QVERIFY(m_app->window());
        QVERIFY(m_app->waitForItem(QStringLiteral("connectionsTab")));
        await(initIM());
    }
    void cleanupTestCase()
    {
        if (m_app)
            test::drainCloudRequests(m_app->container());
        m_app.reset();
        test::FakeIm::uninstall();
        file_menu::useFileHandOff(nullptr);
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        m_cloud.reset();
        m_store.reset();
    }
    void cleanup()
    {
        test::drainCloudRequests(m_app->container());
        navigator().popToRoot();
    }

    // Signed out (as at the first start), the all-devices conversation shows
    // how the two roads stand: the local network as a device there makes it,
    // the cloud "未登录". A text is refused with the reason and stays in the
    // input, nothing is kept or sent; once the person has signed in it goes.
    void signedOutTheAllDevicesConversationSaysWhy()
    {
        QVERIFY(!m_app->container().read(userProvider).isLogined());
        QVERIFY(m_app->waitForItem(QStringLiteral("fileHelperPage")));
        QCOMPARE(shownText(QStringLiteral("fileHelperTitle")), QStringLiteral("全部设备"));
        QCOMPARE(shownText(QStringLiteral("chatInputCloudPresence")), QStringLiteral("未登录"));
        QCOMPARE(shownText(QStringLiteral("chatInputLanPresence")), QStringLiteral("离线"));
        Device peer;
        peer.did = QStringLiteral("did-lan-peer");
        peer.ip = QStringLiteral("127.0.0.2");
        peer.version = QStringLiteral("2.0");
        peer.port = 53317;
        peer.fingerprint = QStringLiteral("fp-lan-peer");
        peer.alias = QStringLiteral("客厅电视");
        await(m_app->container()
                  .read(nearbyDevicesProvider)
                  .registerDevice(peer, NearbyDevicesNotifier::Source::announcement));
        QVERIFY(m_app->waitUntil(
            [&] { return shownText(QStringLiteral("chatInputLanPresence")) == QStringLiteral("在线"); }));
        QCOMPARE(shownText(QStringLiteral("chatInputCloudPresence")), QStringLiteral("未登录"));

        const QString text = QStringLiteral("还没登录时写的话");
        sendFromTheInput(text);
        QVERIFY(toastStartingWith(QStringLiteral("当前未登录，不能发送消息")));
        QCOMPARE(shownText(QStringLiteral("chatInputField")), text);
        QVERIFY(m_app->container().read(imMsgProvider).getMsgList(QStringLiteral("all")).isEmpty());
        QVERIFY(std::none_of(m_cloud->requests().cbegin(), m_cloud->requests().cend(),
                             [](const FakeCloud::Request &r) { return r.path == kSendPath; }));

        signIn();
        QVERIFY(m_app->waitUntil(
            [&] { return shownText(QStringLiteral("chatInputCloudPresence")) == QStringLiteral("在线"); }));
        QVERIFY(m_app->click(QStringLiteral("chatInputSend")));
        QVERIFY(m_app->waitUntil([&] { return cloudTexts().contains(text); }));
        QCOMPARE(shownText(QStringLiteral("chatInputField")), QString());
    }

    void aTextGoesThroughTheCloudAndShows()
    {
        openAllDevices();
        sendFromTheInput(QStringLiteral("云端的第一句"));
        QVERIFY(m_app->waitUntil([&] { return cloudTexts().contains(QStringLiteral("云端的第一句")); }));
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("云端的第一句")); }));
        QCOMPARE(m_app->find(QStringLiteral("chatInputField"))->property("text").toString(), QString());
        // A blank text sends nothing.
        const int before = int(m_cloud->content().messages(m_userId).size());
        sendFromTheInput(QStringLiteral("   "));
        QTest::qWait(300);
        QCOMPARE(int(m_cloud->content().messages(m_userId).size()), before);
    }

    void aMessageOfAnotherDeviceAppears()
    {
        openAllDevices();
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Pushed: the conversation syncs by itself.
        m_cloud->content().addMessage(m_userId, QStringLiteral("m-phone-1"), QStringLiteral("all"),
                                      QStringLiteral("手机发来的话"), now);
        const CloudMsgData push{QStringLiteral("m-phone-1"),
                                0,
                                0,
                                QString(),
                                QDateTime::currentDateTime(),
                                QStringLiteral("sp_sender"),
                                QStringLiteral("all"),
                                QStringLiteral("all")};
        m_im->pushCustom(QJsonDocument(toJson(push)).toJson(QJsonDocument::Compact));
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("手机发来的话")); }));
        // Not pushed: the sync button fetches it and tells the cloud's answer.
        m_cloud->content().addMessage(m_userId, QStringLiteral("m-phone-2"), QStringLiteral("all"),
                                      QStringLiteral("同步来的话"), now + 1000);
        QVERIFY(m_app->click(QStringLiteral("fileHelperSync")));
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("同步来的话")); }));
        // In the all-devices conversation it stands on the own side.
        // (Looked up afresh each time: the list's delegates are rebuilt as the store publishes.)
        QVERIFY(m_app->waitUntil([&] {
            QQuickItem *message = m_app->item(QStringLiteral("imMessage_m-phone-2"));
            return message && message->property("isSender").toBool();
        }));
    }

    void aFailedTextIsSentAgainOnClick()
    {
        openAllDevices();
        m_cloud->failNext(FakeCloud::Fault::http500, kSendPath);
        sendFromTheInput(QStringLiteral("第一次没发出去"));
        QQuickItem *retry = nullptr;
        QVERIFY(m_app->waitUntil([&] {
            for (QQuickItem *item : m_app->shownItems())
                if (item->objectName().startsWith(QStringLiteral("imMessageRetry_")))
                    retry = item;
            return retry != nullptr;
        }));
        // Why it failed is said: in a toast, and beside the failed bubble's
        // retry button and in its tip while the bubble is there.
        QVERIFY(toastStartingWith(QStringLiteral("发送失败：")));
        const QString why = QStringLiteral("发送失败：") + errorText(ErrorKind::serverError);
        const QString id = retry->objectName().mid(QStringLiteral("imMessageRetry_").size());
        QVERIFY(m_app->waitUntil([&] {
            QObject *note = m_app->find(QStringLiteral("imMessageCanceled_") + id);
            return note && note->property("text").toString() == why;
        }));
        QQuickItem *button = m_app->item(QStringLiteral("imMessageRetry_") + id);
        QVERIFY(button);
        QCOMPARE(button->property("tip").toString(), why + QStringLiteral("，点击重试"));
        test::shootInBothThemes(*m_app, QStringLiteral("file-helper-failed-text"));
        QVERIFY(!cloudTexts().contains(QStringLiteral("第一次没发出去")));
        const QString mark = retry->objectName();
        // Looked up again: the bubble's delegate is rebuilt as its row changes.
        QVERIFY(m_app->clickWhenShown(mark));
        QVERIFY(m_app->waitUntil([&] { return cloudTexts().contains(QStringLiteral("第一次没发出去")); }));
        // Sent again as the same message: its bubble loses the mark, and no
        // second bubble comes.
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(mark); }));
        test::drainCloudRequests(m_app->container());
        QCOMPARE(cloudTexts().count(QStringLiteral("第一次没发出去")), 1);
        const auto rows = m_app->container().read(imMsgProvider).getMsgList(QStringLiteral("all"));
        QCOMPARE(std::count_if(rows.cbegin(), rows.cend(),
                               [](const auto &row) { return row.msgData == QStringLiteral("第一次没发出去"); }),
                 1);
        QVERIFY(m_app->item(QStringLiteral("imMessage_") + mark.mid(QStringLiteral("imMessageRetry_").size())));
    }

    void filesWithoutStorageOpenTheStorageSettingsAndStay()
    {
        openAllDevices();
        const qint64 chosen = m_cloud->content().selectedStorageConfig(m_userId);
        m_cloud->content().selectStorageConfig(m_userId, -1);
        m_app->container().read(userConfigProvider).setAccessConfig(std::nullopt);
        const QString path = addFileToOutbox(QStringLiteral("报告.txt"));
        QVERIFY(m_app->click(QStringLiteral("chatInputSend")));
        QVERIFY(toastStartingWith(QStringLiteral("检测到您尚未配置S3云存储，请按照官网(")));
        QVERIFY(
            m_app->waitUntil([&] { return navigator().currentName() == QStringLiteral("StorageAccessManagerPage"); }));
        QCOMPARE(outbox().state().size(), 1);
        QCOMPARE(outbox().state().first().path, std::optional<QString>(path));
        QVERIFY(m_cloud->requests().cend() ==
                std::find_if(m_cloud->requests().cbegin(), m_cloud->requests().cend(), [](const FakeCloud::Request &r) {
                    return r.path == kSendPath && r.body.contains("报告");
                }));
        await(outbox().reset());
        m_cloud->content().selectStorageConfig(m_userId, chosen);
    }

    // Several files: every one of them leaves once the cloud took the
    // message, and the next send (a text) carries none of them again.
    void filesLeaveTheOutboxOnlyWhenTheCloudTookThem()
    {
        openAllDevices();
        m_app->container().read(userConfigProvider).setAccessConfig(7);
        addFileToOutbox(QStringLiteral("相片.bin"));
        addFileToOutbox(QStringLiteral("第二个.bin"));
        addFileToOutbox(QStringLiteral("第三个.bin"));
        m_cloud->failNext(FakeCloud::Fault::http500, kSendPath);
        QVERIFY(m_app->click(QStringLiteral("chatInputSend")));
        // Refused: the message is marked failed and the file stays.
        QVERIFY(m_app->waitUntil([&] {
            const auto items = m_app->shownItems();
            return std::any_of(
                       items.cbegin(), items.cend(),
                       [](QQuickItem *i) { return i->objectName().startsWith(QStringLiteral("imMessageRetry_")); }) &&
                m_app->showsText(QStringLiteral("相片.bin"));
        }));
        test::drainCloudRequests(m_app->container());
        QCOMPARE(outbox().state().size(), 3);

        const auto fileMessages = [&] {
            const auto sent = m_cloud->content().messages(m_userId);
            return std::count_if(sent.cbegin(), sent.cend(),
                                 [](const QJsonObject &m) { return m.value("msgType").toInt() == 1; });
        };
        const auto before = fileMessages();
        QVERIFY(m_app->click(QStringLiteral("chatInputSend")));
        QVERIFY(m_app->waitUntil([&] { return fileMessages() == before + 1; }, 8000));
        test::drainCloudRequests(m_app->container());
        QVERIFY(m_app->waitUntil([&] { return outbox().state().isEmpty(); }));
        QCOMPARE(outbox().state().size(), 0);

        sendFromTheInput(QStringLiteral("文件之后的一句"));
        QVERIFY(m_app->waitUntil([&] { return cloudTexts().contains(QStringLiteral("文件之后的一句")); }));
        test::drainCloudRequests(m_app->container());
        QCOMPARE(fileMessages(), before + 1);
        await(outbox().reset());
    }

    // A file message whose answer was lost fails; sent again from its red
    // mark, its files leave the outbox, and the next send carries none of
    // them. The sender's own upload offers no "下载全部".
    void aRetriedFileLeavesTheOutbox()
    {
        openAllDevices();
        m_app->container().read(userConfigProvider).setAccessConfig(7);
        addFileToOutbox(QStringLiteral("重试的文件.bin"));
        const auto fileMessageIds = [&] {
            QSet<QString> ids;
            for (const QJsonObject &m : m_cloud->content().messages(m_userId))
                if (m.value("msgType").toInt() == 1)
                    ids.insert(m.value("msgId").toString());
            return ids;
        };
        const auto before = fileMessageIds();
        const auto retryMarks = [&] {
            QList<QQuickItem *> marks;
            for (QQuickItem *item : m_app->shownItems())
                if (item->objectName().startsWith(QStringLiteral("imMessageRetry_")))
                    marks << item;
            return marks;
        };
        const auto earlier = retryMarks();
        m_cloud->failNext(FakeCloud::Fault::dropAnswer, kSendPath);
        QVERIFY(m_app->click(QStringLiteral("chatInputSend")));
        QQuickItem *retry = nullptr;
        QVERIFY(m_app->waitUntil([&] {
            for (QQuickItem *item : retryMarks())
                if (!earlier.contains(item))
                    retry = item;
            return retry != nullptr;
        }));
        test::drainCloudRequests(m_app->container());
        QCOMPARE(outbox().state().size(), 1);
        const QString msgId = retry->objectName().mid(QStringLiteral("imMessageRetry_").size());
        QVERIFY(!m_app->item(QStringLiteral("imDownloadAll_") + msgId));

        // By its name: the click waits for the mark to be laid out where it shows.
        const QString retryName = retry->objectName();
        QVERIFY(m_app->click(retryName));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(retryName); }, 8000));
        QVERIFY(m_app->waitUntil([&] { return outbox().state().isEmpty(); }));
        sendFromTheInput(QStringLiteral("重试之后的一句"));
        QVERIFY(m_app->waitUntil([&] { return cloudTexts().contains(QStringLiteral("重试之后的一句")); }));
        test::drainCloudRequests(m_app->container());
        QCOMPARE(fileMessageIds() - before, QSet<QString>{msgId});
        QVERIFY(m_app->waitForItem(QStringLiteral("imFileMessage_") + msgId));
        QVERIFY(!m_app->item(QStringLiteral("imDownloadAll_") + msgId));
    }

    // Why a send failed shows where the person is taken, drawn over that
    // page: the storage settings for a refusal for want of a storage, the
    // sign-in page for a session the cloud has ended.
    void aRefusedSendSaysWhyOverThePageItOpens_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no storage") << int(FakeCloud::Fault::code4016) << QStringLiteral("FileHelperSettingsPage")
                                    << QStringLiteral("请先设置存储访问设置！");
        QTest::newRow("session ended") << int(FakeCloud::Fault::code401) << QStringLiteral("LoginPage")
                                       << QStringLiteral("发送失败：账号未登录");
    }
    void aRefusedSendSaysWhyOverThePageItOpens()
    {
        QFETCH(int, fault);
        QFETCH(QString, page);
        QFETCH(QString, reason);
        openAllDevices();
        m_cloud->failNext(FakeCloud::Fault(fault), kSendPath);
        sendFromTheInput(QStringLiteral("被拒绝的一句"));
        QVERIFY(m_app->waitUntil([&] { return navigator().currentName() == page; }));
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(reason); }));
        // Drawn over the page: the toast's box is dark where the page is light.
        QQuickItem *box = m_app->waitForItem(QStringLiteral("toastBox"));
        QVERIFY(box);
        QVERIFY(m_app->waitUntil([&] {
            const QImage shot = m_app->window()->grabWindow();
            const qreal scale = qreal(shot.width()) / m_app->window()->width();
            const QPoint at = (box->mapToScene({4, box->height() / 2}) * scale).toPoint();
            return qGray(shot.pixel(at)) < 100;
        }));
        navigator().popToRoot();
        QVERIFY(m_app->waitUntil([&] { return navigator().state().entries.isEmpty(); }));
    }

    // A tall window: the conversation pages older messages in until they
    // fill it, scrolling to the top asks for the next page, and so does the
    // wheel turned up there; once the history has ended the wheel asks the
    // cloud nothing more until a sync; a text sent while scrolled up shows.
    void aTallConversationFillsAndPagesAtTheTop()
    {
        openAllDevices();
        const QSize size = m_app->window()->size();
        m_app->window()->resize(1280, 800);
        const CloudDevice attic = otherDevice(92, QStringLiteral("attic"), QStringLiteral("阁楼电脑"));
        const QString key = keyWith(attic.did);
        const qint64 start = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
        for (int i = 1; i <= 60; ++i)
            m_cloud->content().addMessage(m_userId, QStringLiteral("attic-%1").arg(i), key,
                                          QStringLiteral("阁楼第%1句").arg(i), start + i * 1000);
        m_app->container().read(cloudDeviceProvider).setDeviceOnline(attic);
        QVERIFY(m_app->click(QStringLiteral("deviceRow_阁楼电脑")));
        QVERIFY(m_app->waitUntil(
            [&] { return shownText(QStringLiteral("fileHelperTitle")).contains(QStringLiteral("阁楼电脑")); }));
        auto *list = qobject_cast<QQuickItem *>(m_app->find(QStringLiteral("fileHelperList")));
        QVERIFY(list);
        const auto count = [&] { return list->property("count").toInt(); };
        QVERIFY(m_app->waitUntil(
            [&] { return count() > 10 && list->property("contentHeight").toReal() > list->height(); }));
        QVERIFY(m_app->waitUntil([&] { return !helperPaging(); }));
        test::drainCloudRequests(m_app->container());
        const int filled = count();
        QVERIFY2(filled < 60, qPrintable(QString::number(filled)));

        const auto wheelUp = [&] { this->wheelUp(list); };
        const auto toTop = [&] { return scrollToTop(list); };
        // Scrolled to the top: the next page; and at the top, each turn of
        // the wheel up asks for the next, until the history is all here.
        QVERIFY(toTop());
        QVERIFY(m_app->waitUntil([&] { return count() > filled; }));
        QVERIFY(pageInTo(list, 60));
        // At the top of a history that has ended, the wheel turned up asks
        // the cloud nothing more.
        const auto olderPages = [&] {
            return std::count_if(m_cloud->requests().cbegin(), m_cloud->requests().cend(),
                                 [&](const FakeCloud::Request &r) {
                                     return r.path == QStringLiteral("/app-api/kvr/msg-history/page") &&
                                         r.query.queryItemValue("chatSearchKey") == key &&
                                         r.query.queryItemValue("loadNewest") == QStringLiteral("false");
                                 });
        };
        // Notches at the top; each is answered (the page reading ends) before the next.
        const auto notches = [&](int n) {
            for (int notch = 0; notch < n; ++notch) {
                if (!m_app->waitUntil([&] { return toTop() && !helperPaging(); }))
                    return false;
                wheelUp();
                if (!m_app->waitUntil([&] { return !helperPaging(); }))
                    return false;
            }
            test::drainCloudRequests(m_app->container());
            return true;
        };
        QVERIFY(m_app->waitUntil([&] { return toTop() && !helperPaging(); }));
        test::drainCloudRequests(m_app->container());
        const auto ended = olderPages();
        QVERIFY(notches(20));
        QCOMPARE(olderPages(), ended);

        // A sync: the cloud may hold something older now. Paged back to the
        // top (the view fills itself again as it likes), the cloud is asked
        // once for what is older than the oldest message, and then no more.
        const auto pastTheOldest = [&] {
            return std::count_if(m_cloud->requests().cbegin(), m_cloud->requests().cend(),
                                 [&](const FakeCloud::Request &r) {
                                     return r.path == QStringLiteral("/app-api/kvr/msg-history/page") &&
                                         r.query.queryItemValue("chatSearchKey") == key &&
                                         r.query.queryItemValue("loadNewest") == QStringLiteral("false") &&
                                         r.query.queryItemValue("syncTimestamp").toLongLong() == start + 1000 + 1;
                                 });
        };
        const auto askedPast = pastTheOldest();
        QVERIFY(m_app->click(QStringLiteral("fileHelperSync")));
        QVERIFY(toastStartingWith(QStringLiteral("没有更新消息了")));
        QVERIFY(m_app->waitUntil([&] {
            QObject *helper = list->property("conversation").value<QObject *>();
            return helper && !helper->property("loading").toBool() && !helperPaging();
        }));
        for (int round = 0; round < 20 && count() < 60; ++round)
            QVERIFY(notches(1));
        QCOMPARE(count(), 60);
        QVERIFY(notches(10));
        QCOMPARE(pastTheOldest(), askedPast + 1);

        // Still scrolled up, a text goes: its bubble shows.
        m_app->container().read(chatStateProvider).setTargetChatState(key, ChatState{TransferMode::remote});
        QVERIFY(!list->property("atYEnd").toBool());
        sendFromTheInput(QStringLiteral("从阁楼回一句"));
        QVERIFY(m_app->waitUntil([&] {
            QQuickItem *text = nullptr;
            for (QQuickItem *item : m_app->shownItems())
                if (item->property("text").toString() == QStringLiteral("从阁楼回一句") &&
                    item->objectName().startsWith(QStringLiteral("imMessage_")))
                    text = item;
            if (!text)
                return false;
            const QRectF shown = list->mapRectToScene(list->boundingRect());
            const QRectF at = text->mapRectToScene(text->boundingRect());
            return at.top() >= shown.top() && at.bottom() <= shown.bottom();
        }));
        m_app->window()->resize(size);
        m_app->container().read(chatStateProvider).setTargetChatState(key, ChatState{TransferMode::autoMode});
    }

    // Where even the largest page cannot get past a block of one
    // millisecond (this cloud lists at most 10 of the 12), the conversation
    // pages on below it to its first message, and says above the block how
    // many of its millisecond the cloud does not list; once it is all here,
    // turns of the wheel at the top ask nothing.
    void aBlockThatHidesMessagesSaysSoAboveIt()
    {
        openAllDevices();
        const auto uncapped = qScopeGuard([&] { m_cloud->content().setMaxPageSize(std::nullopt); });
        const CloudDevice cellar = otherDevice(93, QStringLiteral("cellar"), QStringLiteral("地下室电脑"));
        const QString key = keyWith(cellar.did);
        const qint64 start = QDateTime::currentMSecsSinceEpoch() - 3 * 3600 * 1000;
        for (int i = 1; i <= 25; ++i) {
            const qint64 at = i <= 5 ? start + i * 1000 : i <= 17 ? start + 10500 : start + i * 1000;
            m_cloud->content().addMessage(m_userId, QStringLiteral("cellar-%1").arg(i), key,
                                          QStringLiteral("地下室第%1句").arg(i), at);
        }
        m_cloud->content().setMaxPageSize(10);
        m_app->container().read(cloudDeviceProvider).setDeviceOnline(cellar);
        QVERIFY(m_app->click(QStringLiteral("deviceRow_地下室电脑")));
        QVERIFY(m_app->waitUntil(
            [&] { return shownText(QStringLiteral("fileHelperTitle")).contains(QStringLiteral("地下室电脑")); }));
        auto *list = qobject_cast<QQuickItem *>(m_app->find(QStringLiteral("fileHelperList")));
        QVERIFY(list);
        // All but the two the cloud does not list, scrolled up to.
        QVERIFY(pageInTo(list, 23));
        QVERIFY(scrollToTop(list));
        const auto shown = [&](const QString &name) -> QQuickItem * {
            for (QQuickItem *item : m_app->shownItems())
                if (item->objectName() == name)
                    return item;
            return nullptr;
        };
        QVERIFY(m_app->waitUntil([&] {
            return shown(QStringLiteral("fileHelperHiddenNote")) && shown(QStringLiteral("imMessage_cellar-5")) &&
                shown(QStringLiteral("imMessage_cellar-15"));
        }));
        QQuickItem *note = shown(QStringLiteral("fileHelperHiddenNote"));
        QCOMPARE(note->property("text").toString(),
                 QStringLiteral("云端在下面这一毫秒还有2条消息，但无法列出，本设备读取不到它们"));
        // Between the block (its oldest held message, cellar-15, the 10th the
        // cloud lists) and the message before it.
        const auto top = [](QQuickItem *item) { return item->mapToScene({0, 0}).y(); };
        QVERIFY(top(shown(QStringLiteral("imMessage_cellar-5"))) < top(note));
        QVERIFY(top(note) < top(shown(QStringLiteral("imMessage_cellar-15"))));
        const QList<QQuickItem *> items = m_app->shownItems();
        QCOMPARE(std::count_if(items.cbegin(), items.cend(),
                               [](QQuickItem *item) { return item->objectName() == "fileHelperHiddenNote"; }),
                 1);

        test::drainCloudRequests(m_app->container());
        const auto pages = [&] {
            return std::count_if(m_cloud->requests().cbegin(), m_cloud->requests().cend(),
                                 [&](const FakeCloud::Request &r) {
                                     return r.path == QStringLiteral("/app-api/kvr/msg-history/page") &&
                                         r.query.queryItemValue("chatSearchKey") == key;
                                 });
        };
        const auto asked = pages();
        for (int notch = 0; notch < 3; ++notch) {
            wheelUp(list);
            QVERIFY(m_app->waitUntil([&] { return !helperPaging(); }));
        }
        test::drainCloudRequests(m_app->container());
        QCOMPARE(pages(), asked);
    }

    void theModeRowAndTheModeDialog()
    {
        // The all-devices conversation goes by cloud and offers nothing else.
        openAllDevices();
        QCOMPARE(shownText(QStringLiteral("chatInputModeLabel")), QStringLiteral("传输方式：广域网"));
        QVERIFY(m_app->click(QStringLiteral("chatInputModeButton")));
        QVERIFY(modeDialogShown(true));
        QCOMPARE(modeRows(), QStringList{QStringLiteral("remote")});
        m_app->pressKey(Qt::Key_Escape);
        QVERIFY(modeDialogShown(false));

        // One own device: all three modes, starting in auto; not seen on the LAN.
        openStudyDevice();
        QCOMPARE(shownText(QStringLiteral("chatInputModeLabel")), QStringLiteral("传输方式：自动"));
        QCOMPARE(shownText(QStringLiteral("chatInputLanPresence")), QStringLiteral("离线"));
        QCOMPARE(shownText(QStringLiteral("chatInputCloudPresence")), QStringLiteral("在线"));
        QVERIFY(m_app->click(QStringLiteral("chatInputModeButton")));
        QVERIFY(modeDialogShown(true));
        QCOMPARE(modeRows(), (QStringList{QStringLiteral("auto"), QStringLiteral("local"), QStringLiteral("remote")}));
        QVERIFY(m_app->find(QStringLiteral("transferModeRadio_auto"))->property("checked").toBool());
        QVERIFY(!m_app->find(QStringLiteral("transferModeRadio_remote"))->property("checked").toBool());
        QVERIFY(m_app->click(QStringLiteral("transferModeRow_remote")));
        QVERIFY(modeDialogShown(false));
        QCOMPARE(shownText(QStringLiteral("chatInputModeLabel")), QStringLiteral("传输方式：广域网"));
        auto &chats = m_app->container().read(chatStateProvider);
        QCOMPARE(chats.getTargetChatState(studyKey()).tMode, TransferMode::remote);
        // The radio button chooses too; Escape leaves the choice as it was.
        QVERIFY(m_app->click(QStringLiteral("chatInputModeButton")));
        QVERIFY(modeDialogShown(true));
        QVERIFY(m_app->click(QStringLiteral("transferModeRadio_local")));
        QVERIFY(modeDialogShown(false));
        QCOMPARE(chats.getTargetChatState(studyKey()).tMode, TransferMode::local);
        QVERIFY(m_app->click(QStringLiteral("chatInputModeButton")));
        QVERIFY(modeDialogShown(true));
        m_app->pressKey(Qt::Key_Escape);
        QVERIFY(modeDialogShown(false));
        QCOMPARE(chats.getTargetChatState(studyKey()).tMode, TransferMode::local);
        QCOMPARE(chats.getTargetChatState(QStringLiteral("all")).tMode, TransferMode::remote);
        chats.setTargetChatState(studyKey(), ChatState{TransferMode::autoMode});
    }

    // The device seen on the local network over plain HTTP is not verified,
    // so nothing goes to it there by itself: its presence says so, and the
    // conversation says what makes it verified and where a send goes.
    // Proven by its certificate over HTTPS, it is online there.
    void theDeviceOnTheLanShowsWhetherItIsVerified()
    {
        openStudyDevice();
        QCOMPARE(shownText(QStringLiteral("chatInputLanPresence")), QStringLiteral("离线"));
        QVERIFY(!m_app->item(QStringLiteral("chatInputLanHint")));
        auto &nearby = m_app->container().read(nearbyDevicesProvider);
        // Where the roster says it serves.
        const Device listed = m_app->container().read(cloudDeviceProvider).getCloudDevice(kStudyDid)->toDevice();
        Device plain = listed;
        plain.https = false;
        await(nearby.registerDevice(plain, NearbyDevicesNotifier::Source::announcement));
        QVERIFY(m_app->waitUntil(
            [&] { return shownText(QStringLiteral("chatInputLanPresence")) == QStringLiteral("未验证"); }));
        QVERIFY(m_app->waitForItem(QStringLiteral("chatInputLanHint")));
        // Served over plain HTTP, it cannot prove the certificate the account names.
        QCOMPARE(shownText(QStringLiteral("chatInputLanHint")),
                 QStringLiteral("此设备关闭了「加密」，局域网无法验证它：在该设备的设置中打开「加密」后即可验证。"
                                "以「局域网」方式发送会发往 %1（未验证），「自动」方式经广域网发送")
                     .arg(plain.ip));
        // Files in auto go by cloud, never to it: without a storage the toast
        // says so, and where the local mode would send them.
        autoFilesWithoutStorage(
            QStringLiteral("此设备在局域网上未验证，「自动」不会经局域网发给它；您尚未配置S3云存储，"
                           "无法通过广域网发送文件。可改用「局域网」方式发往 %1（未验证）")
                .arg(plain.ip));
        if (QTest::currentTestFailed())
            return;

        Device proven = listed;
        proven.https = true;
        await(nearby.registerDevice(proven, NearbyDevicesNotifier::Source::connection, kStudyFingerprint));
        QVERIFY(m_app->waitUntil(
            [&] { return shownText(QStringLiteral("chatInputLanPresence")) == QStringLiteral("在线"); }));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("chatInputLanHint")); }));
        // Gone again for the tests after this one, where it does not answer.
        await(nearby.removeDevice(*nearby.getByDid(kStudyDid)));
    }

    // The device does not answer on the local network: auto falls back to the
    // cloud (with its own storage wording), local never does.
    void eachModeRoutesWhileTheDeviceIsAway()
    {
        openStudyDevice();
        auto &chats = m_app->container().read(chatStateProvider);
        auto &store = m_app->container().read(imMsgProvider);
        const QString key = studyKey();

        chats.setTargetChatState(key, ChatState{TransferMode::autoMode});
        sendFromTheInput(QStringLiteral("没连上就走云端"));
        QVERIFY(m_app->waitUntil([&] { return cloudTexts().contains(QStringLiteral("没连上就走云端")); }));
        const auto sent = m_cloud->content().messages(m_userId);
        QVERIFY(std::any_of(sent.cbegin(), sent.cend(),
                            [](const QJsonObject &m) { return m.value("receiverDeviceId").toString() == kStudyDid; }));

        chats.setTargetChatState(key, ChatState{TransferMode::local});
        sendFromTheInput(QStringLiteral("只走局域网"));
        // No record of the device proven by its certificate on the local
        // network: the person is told, the text is kept as a local-network
        // record that failed, and it never reaches the cloud.
        QVERIFY(toastStartingWith(QStringLiteral("局域网内没有已验证的此设备，请改用自动或广域网方式发送")));
        QString failedId;
        QVERIFY(m_app->waitUntil(
            [&] {
                for (const auto &row : store.getMsgList(key))
                    if (row.msgData == QStringLiteral("只走局域网")) {
                        failedId = row.msgId.value_or(QString());
                        return row.sourceType.value_or(0) == 1 && row.status.value_or(0) == -1;
                    }
                return false;
            },
            8000));
        QVERIFY(m_app->showsText(QStringLiteral("只走局域网")));
        // The failed text says why beside it.
        QVERIFY(m_app->waitUntil([&] {
            QObject *note = m_app->find(QStringLiteral("imMessageCanceled_") + failedId);
            return note && note->property("text").toString() == QStringLiteral("发送失败：局域网内没有已验证的此设备");
        }));
        test::drainCloudRequests(m_app->container());
        QVERIFY(!cloudTexts().contains(QStringLiteral("只走局域网")));

        // Files in auto without a storage: the fallback's own toast; they stay.
        chats.setTargetChatState(key, ChatState{TransferMode::autoMode});
        autoFilesWithoutStorage(QStringLiteral("检测局域网无法连接，因您尚未配置S3云存储，无法通过广域网发送文件"));
    }

    void aWaitingFileDownloadsOnClickThenOpensAndItsMenuWorks()
    {
        openAllDevices();
        // Nothing downloads by itself: the file waits for the user.
        transfers().setAutoDownloadLimit([] { return qint64(0); });
        QByteArray content;
        for (int i = 0; i < 20000; ++i)
            content += char(i * 7 % 251);
        receive(QStringLiteral("m-dl-1"), {{QStringLiteral("f-dl-1"), QStringLiteral("收据.bin"), 400, content}});
        const QString fileId = QStringLiteral("f-dl-1");
        QVERIFY(m_app->waitForItem(QStringLiteral("imFileDownload_") + fileId));
        QVERIFY(m_app->waitUntil([&] { return statusOf(fileId) == QStringLiteral("请手动点击下载"); }));
        QCOMPARE(m_app->item(QStringLiteral("imFileName_") + fileId)->property("color").value<QColor>(),
                 QColor("#EE4E4E"));
        QCOMPARE(menuEntries(fileId), (QStringList{"download", "delete", "copyPath"}));
        QVERIFY(m_app->item(QStringLiteral("imDownloadAll_m-dl-1")));

        QVERIFY(m_app->click(QStringLiteral("imFileDownload_") + fileId));
        QVERIFY(toastStartingWith(QStringLiteral("开始下载")));
        const QString path = QDir(receiveDir()).filePath(QStringLiteral("收据.bin"));
        QVERIFY(m_app->waitUntil([&] { return statusOf(fileId) == QStringLiteral("下载完成"); }, 10000));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), content);
        QVERIFY(!m_app->item(QStringLiteral("imFileDownload_") + fileId));
        QVERIFY(m_app->item(QStringLiteral("imFileName_") + fileId)->property("color").value<QColor>() !=
                QColor("#EE4E4E"));

        // Downloaded: a tap opens it with the desktop's application.
        QVERIFY(m_app->click(QStringLiteral("imFileItem_") + fileId));
        QVERIFY(m_app->waitUntil([&] { return m_desktop.openedUrls.contains(QUrl::fromLocalFile(path)); }));
        QCOMPARE(navigator().currentName(), QString());

        QCOMPARE(menuEntries(fileId), (QStringList{"forward", "addSendBox", "openFolder", "delete", "copyPath"}));
        QVERIFY(choose(fileId, QStringLiteral("openFolder")));
        QVERIFY(m_app->waitUntil([&] { return !m_desktop.folders.isEmpty(); }));
        QCOMPARE(m_desktop.folders.last(), qMakePair(QStringLiteral("收据.bin"), receiveDir()));

        QVERIFY(choose(fileId, QStringLiteral("copyPath")));
        QVERIFY(toastStartingWith(path));

        QVERIFY(choose(fileId, QStringLiteral("addSendBox")));
        QVERIFY(m_app->waitUntil([&] { return outbox().state().size() == 1; }));
        QCOMPARE(outbox().state().first().path, std::optional<QString>(path));
        await(outbox().reset());

        QVERIFY(choose(fileId, QStringLiteral("delete")));
        QVERIFY(m_app->click(QStringLiteral("deleteMsgAlertConfirm")));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("imFileMessage_m-dl-1")); }));
        const auto kept = m_cloud->content().messages(m_userId);
        QVERIFY(std::none_of(kept.cbegin(), kept.cend(),
                             [](const QJsonObject &m) { return m.value("msgId") == "m-dl-1"; }));
        // The downloaded file was not asked to go with it.
        QVERIFY(QFile::exists(path));
    }

    // A download that failed is not the older file of its name lying where
    // it was to go: the menu neither offers it nor could delete it with the
    // message. The failed file offers its download again, on its button and
    // on a tap, and once here it is named as it was saved beside the older
    // one, which stays as it was.
    void aFailedDownloadIsOfferedAgainAndNamedAsSaved()
    {
        openAllDevices();
        transfers().setAutoDownloadLimit([] { return qint64(0); });
        const QString older = QDir(receiveDir()).filePath(QStringLiteral("账单.bin"));
        QDir().mkpath(receiveDir());
        QFile olderFile(older);
        QVERIFY(olderFile.open(QIODevice::WriteOnly));
        olderFile.write("older");
        olderFile.close();
        const QString fileId = QStringLiteral("f-failed-1");
        receive(QStringLiteral("m-failed-1"), {{fileId, QStringLiteral("账单.bin"), 400, QByteArray("newer")}});
        QVERIFY(m_app->waitForItem(QStringLiteral("imFileDownload_") + fileId));
        m_store->failNext(test::FakeObjectStore::Fault::http500, "GET");
        QVERIFY(m_app->click(QStringLiteral("imFileDownload_") + fileId));
        // Failed, as the row shows it.
        QVERIFY(m_app->waitUntil(
            [&] {
                const auto row = transfers().getFileMsg(fileId);
                return row && row->fileHandleState.value_or(std::nullopt) == 3 &&
                    statusOf(fileId) == row->fileHandleMsg.value_or(QString());
            },
            10000));
        QCOMPARE(menuEntries(fileId), (QStringList{"download", "delete", "copyPath"}));
        QVERIFY(m_app->item(QStringLiteral("imFileDownload_") + fileId));

        // A tap fetches it.
        QVERIFY(m_app->click(QStringLiteral("imFileItem_") + fileId));
        QVERIFY(toastStartingWith(QStringLiteral("开始下载")));
        QVERIFY(m_app->waitUntil([&] { return statusOf(fileId) == QStringLiteral("下载完成"); }, 10000));
        QVERIFY(!m_app->item(QStringLiteral("imFileDownload_") + fileId));
        QVERIFY(!m_desktop.openedUrls.contains(QUrl::fromLocalFile(older)));
        const QString saved = QDir(receiveDir()).filePath(QStringLiteral("账单-2.bin"));
        QVERIFY(m_app->waitUntil([&] {
            return m_app->item(QStringLiteral("imFileName_") + fileId)->property("text").toString() ==
                QStringLiteral("账单-2.bin");
        }));
        QFile kept(older);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("older"));
        kept.close();
        QFile newer(saved);
        QVERIFY(newer.open(QIODevice::ReadOnly));
        QCOMPARE(newer.readAll(), QByteArray("newer"));
        newer.close();
        QFile::remove(older);
        QFile::remove(saved);
    }

    void imagesAndVideosOpenInTheGalleryOtherFilesOnTheDesktop()
    {
        openAllDevices();
        const QList<SentFile> files{
            {QStringLiteral("g-1"), QStringLiteral("one.png"), 10, pngBytes(qRgb(200, 0, 0))},
            {QStringLiteral("g-pdf"), QStringLiteral("guide.pdf"), 12, QByteArray("%PDF-1.4 tiny")},
            {QStringLiteral("g-2"), QStringLiteral("two.png"), 10, pngBytes(qRgb(0, 200, 0))},
            {QStringLiteral("g-3"), QStringLiteral("three.mp4"), 11, QByteArray("not really a video")}};
        // Files already here, as a local-network exchange leaves them.
        FileMsgReqBody body;
        QDir().mkpath(receiveDir());
        for (const SentFile &f : files) {
            QFile out(QDir(receiveDir()).filePath(f.name));
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(f.content);
            out.close();
            MsgFileData file{
                f.fileId,      QStringLiteral("m-gallery"), f.name, f.type, f.content.size(), false, 1, false, {}, {},
                out.fileName()};
            await(transfers().saveCorvaneFileMsg(file));
            body.files.append(file);
        }
        await(m_app->container()
                  .read(imMsgProvider)
                  .saveMsg(m_userId,
                           CloudMsgData{QStringLiteral("m-gallery"), 1, 1, QString::fromUtf8(toJsonText(body)),
                                        QDateTime::currentDateTime().addSecs(++m_clock), QStringLiteral("sp_sender"),
                                        QStringLiteral("all"), QStringLiteral("all")},
                           true, 1));
        for (const SentFile &f : files)
            QVERIFY(m_app->waitUntil([&] { return statusOf(f.fileId) == QStringLiteral("下载完成"); }, 10000));

        QVERIFY(m_app->click(QStringLiteral("imFileItem_g-2")));
        QVERIFY(m_app->waitUntil([&] { return navigator().currentName() == QStringLiteral("MediaGalleryPage"); }));
        QQuickItem *gallery = m_app->waitForItem(QStringLiteral("mediaGalleryPage"));
        QVERIFY(gallery);
        QStringList ids, paths;
        QList<bool> videos;
        for (const MediaEntry &e : gallery->property("entries").value<QList<MediaEntry>>()) {
            ids << e.id;
            paths << e.path;
            videos << e.isVideo;
        }
        QCOMPARE(ids, (QStringList{"g-1", "g-2", "g-3"}));
        QCOMPARE(paths,
                 (QStringList{QDir(receiveDir()).filePath("one.png"), QDir(receiveDir()).filePath("two.png"),
                              QDir(receiveDir()).filePath("three.mp4")}));
        QCOMPARE(videos, (QList<bool>{false, false, true}));
        QCOMPARE(gallery->property("currentIndex").toInt(), 1);
        QVERIFY(m_desktop.openedUrls.isEmpty() || !m_desktop.openedUrls.last().path().endsWith("two.png"));
        navigator().popToRoot();

        QVERIFY(m_app->click(QStringLiteral("imFileItem_g-pdf")));
        QVERIFY(m_app->waitUntil([&] {
            return m_desktop.openedUrls.contains(QUrl::fromLocalFile(QDir(receiveDir()).filePath("guide.pdf")));
        }));
        QCOMPARE(navigator().currentName(), QString());
    }

    void moreThanTenFilesShowTheRestInASheet_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<bool>("unreadable");
        QTest::newRow("ten") << 10 << false;
        QTest::newRow("eleven") << 11 << false;
        QTest::newRow("unreadable") << 0 << true;
    }
    void moreThanTenFilesShowTheRestInASheet()
    {
        QFETCH(int, files);
        QFETCH(bool, unreadable);
        openAllDevices();
        const QString msgId = QStringLiteral("m-many-") + QString::fromLatin1(QTest::currentDataTag());
        QList<SentFile> list;
        for (int i = 0; i < files; ++i)
            list.append(
                {msgId + QStringLiteral("-f") + QString::number(i), QStringLiteral("文件%1.bin").arg(i), 400, "x"});
        const QString data = unreadable ? QStringLiteral("{\"files\": [") : fileBody(msgId, list);
        await(m_app->container()
                  .read(imMsgProvider)
                  .saveMsg(m_userId,
                           CloudMsgData{msgId, 1, 0, data, QDateTime::currentDateTime().addSecs(++m_clock),
                                        QStringLiteral("sp_sender"), QStringLiteral("all"), QStringLiteral("all")},
                           true, 1));
        QQuickItem *message = m_app->waitForItem(QStringLiteral("imFileMessage_") + msgId);
        QVERIFY(message);
        QCOMPARE(fileRowsUnder(message).size(), std::min(files, 10));
        QVERIFY(m_app->showsText(QString::number(files) + QStringLiteral("个文件")));
        const QString showAll = QStringLiteral("imShowAllFiles_") + msgId;
        if (files <= 10) {
            QVERIFY(!m_app->item(showAll));
            // The total adds up the files' sizes (one byte each; none for an
            // unreadable message).
            QCOMPARE(m_app->item(QStringLiteral("imFileTotal_") + msgId)->property("text").toString(),
                     QStringLiteral("总大小：") + readableFileSize(files));
            return;
        }
        QVERIFY(m_app->click(showAll));
        QQuickItem *sheet = m_app->waitForItem(QStringLiteral("imAllFilesList"));
        QVERIFY(sheet);
        QStringList expected;
        for (const SentFile &f : list)
            expected << f.fileId;
        QVERIFY(m_app->waitUntil([&] { return fileRowsUnder(sheet) == expected; }));
        // The rows' menus work inside the sheet.
        QQuickItem *row = fileRowUnder(sheet, expected.first());
        QVERIFY(row);
        m_app->click(row, Qt::RightButton);
        QVERIFY(m_app->click(QStringLiteral("imFileMenu_copyPath")));
        QVERIFY(toastStartingWith(QStringLiteral("无路径")));
        QVERIFY(m_app->click(QStringLiteral("imAllFilesClose")));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("imAllFilesList")); }));
    }

    // A conversation that shows its newest message keeps showing it while the
    // outbox strip above the input comes and goes: the list gets shorter and
    // then taller again.
    void theNewestMessageStaysInViewWhileTheOutboxComesAndGoes()
    {
        openAllDevices();
        auto *list = qobject_cast<QQuickItem *>(m_app->find(QStringLiteral("fileHelperList")));
        QVERIFY(list);
        // More messages than the list has room for, the newest just arrived.
        QString newest;
        for (int i = 0; i == 0 || (i < 30 && list->property("contentHeight").toReal() <= 2 * list->height()); ++i) {
            newest = QStringLiteral("m-tall-%1").arg(i);
            await(m_app->container()
                      .read(imMsgProvider)
                      .saveMsg(m_userId,
                               CloudMsgData{newest, 0, 0, QStringLiteral("第%1行").arg(i),
                                            QDateTime::currentDateTime().addSecs(++m_clock),
                                            QStringLiteral("sp_sender"), QStringLiteral("all"), QStringLiteral("all")},
                               true, 1));
            QVERIFY(m_app->waitForItem(QStringLiteral("imMessage_") + newest));
        }
        const auto newestInView = [&] {
            QQuickItem *message = m_app->item(QStringLiteral("imMessage_") + newest);
            if (!message)
                return false;
            const QRectF shown = list->mapRectToScene(list->boundingRect());
            const QRectF at = message->mapRectToScene(message->boundingRect());
            return at.top() >= shown.top() && at.bottom() <= shown.bottom();
        };
        QVERIFY(m_app->waitUntil(newestInView));
        const qreal fullHeight = list->height();

        addFileToOutbox(QStringLiteral("strip.txt"));
        QVERIFY(m_app->waitUntil([&] { return list->height() < fullHeight; }));
        QVERIFY(m_app->waitUntil(newestInView));
        await(outbox().reset());
        QVERIFY(m_app->waitUntil([&] { return list->height() == fullHeight; }));
        QVERIFY(m_app->waitUntil(newestInView));
        QVERIFY(list->property("atYEnd").toBool());
    }

    // Signed out, in with an account of three messages, out again and in
    // with the first account: its all-devices conversation fills the view
    // as at a start, without a turn of the wheel.
    void theFirstAccountAgainFillsTheConversation()
    {
        openAllDevices();
        const QSize size = m_app->window()->size();
        m_app->window()->resize(1280, 800);
        const auto restore = qScopeGuard([&] { m_app->window()->resize(size); });
        // Newer than what the tests before sent: the newest page is of short texts.
        const qint64 start = QDateTime::currentMSecsSinceEpoch() + 7200 * 1000;
        for (int i = 1; i <= 40; ++i)
            m_cloud->content().addMessage(m_userId, QStringLiteral("fill-%1").arg(i), QStringLiteral("all"),
                                          QStringLiteral("填满第%1句").arg(i), start + i * 1000);
        const QString fewMobile = QStringLiteral("13800000002");
        const QString fewPassword = QStringLiteral("pw-222222");
        const qint64 few =
            m_cloud->addUser(fewMobile, fewPassword, Account{QStringLiteral("小禾"), QString(), fewMobile, 8});
        for (int i = 1; i <= 3; ++i)
            m_cloud->content().addMessage(few, QStringLiteral("few-msg-%1").arg(i), QStringLiteral("all"),
                                          QStringLiteral("只有三句之%1").arg(i), start + i * 1000);
        // The list as the page shows it now.
        const auto list = [&] { return qobject_cast<QQuickItem *>(m_app->find(QStringLiteral("fileHelperList"))); };
        const auto count = [&] { return list() ? list()->property("count").toInt() : -1; };
        const auto filled = [&] {
            return count() > 10 && list()->property("contentHeight").toReal() > list()->height();
        };
        QVERIFY(m_app->click(QStringLiteral("fileHelperSync")));
        QVERIFY(m_app->waitUntil(filled));
        auto &session = m_app->container().read(userProvider);
        // The tests after this one go on with the first account.
        const auto first = qScopeGuard([&] {
            if (session.getUserId() != m_userId) {
                await(session.logout());
                signIn();
            }
        });

        await(session.logout());
        signIn(fewMobile, fewPassword);
        QVERIFY2(m_app->waitUntil([&] { return count() == 3; }), qPrintable(QString::number(count())));
        QVERIFY(m_app->waitUntil([&] {
            QObject *helper = list() ? list()->property("conversation").value<QObject *>() : nullptr;
            return helper && !helper->property("hasMore").toBool() && !helperPaging();
        }));
        await(session.logout());
        signIn();
        const auto state = [&] {
            QObject *helper = list() ? list()->property("conversation").value<QObject *>() : nullptr;
            return QStringLiteral("count %1 height %2/%3 more %4 loading %5 paging %6")
                .arg(count())
                .arg(list() ? list()->property("contentHeight").toReal() : -1)
                .arg(list() ? list()->height() : -1)
                .arg(helper && helper->property("hasMore").toBool())
                .arg(helper && helper->property("loading").toBool())
                .arg(helper && helper->property("paging").toBool());
        };
        QVERIFY2(m_app->waitUntil(filled), qPrintable(state()));
        QVERIFY(m_app->showsText(QStringLiteral("填满第40句")));
    }

    // Set KVR_SCREENSHOT_DIR to look at the conversation in both themes.
    void screenshots()
    {
        const QString dir = qEnvironmentVariable("KVR_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("KVR_SCREENSHOT_DIR not set");
        QDir().mkpath(dir);
        auto &settings = m_app->container().read(settingsProvider);
        // <prefix>light.png and <prefix>dark.png of what the window shows.
        const auto inBothThemes = [&](const QString &prefix) {
            for (const auto &[theme, name] :
                 {std::pair{ThemeMode::light, "light"}, std::pair{ThemeMode::dark, "dark"}}) {
                settings.setTheme(theme);
                QTest::qWait(400);
                if (!m_app->window()->grabWindow().save(dir + QLatin1Char('/') + prefix + QLatin1String(name) +
                                                        QStringLiteral(".png")))
                    return false;
            }
            settings.setTheme(ThemeMode::light);
            return true;
        };
        // Signed out (when run on its own, from the first start): the
        // all-devices conversation's presence row and the refusal's toast.
        if (!m_app->container().read(userProvider).isLogined()) {
            QVERIFY(m_app->waitForItem(QStringLiteral("chatInputCloudPresence")));
            sendFromTheInput(QStringLiteral("还没登录"));
            QVERIFY(toastStartingWith(QStringLiteral("当前未登录")));
            QVERIFY(inBothThemes(QStringLiteral("file-helper-signed-out-")));
        }
        openAllDevices();
        QVERIFY(inBothThemes(QStringLiteral("file-helper-")));
        // The mode row of one own device and its dialog.
        openStudyDevice();
        for (const auto &[theme, name] : {std::pair{ThemeMode::light, "light"}, std::pair{ThemeMode::dark, "dark"}}) {
            settings.setTheme(theme);
            QTest::qWait(400);
            QVERIFY(m_app->window()->grabWindow().save(dir + QStringLiteral("/file-helper-device-") +
                                                       QLatin1String(name) + QStringLiteral(".png")));
            QVERIFY(m_app->click(QStringLiteral("chatInputModeButton")));
            QVERIFY(modeDialogShown(true));
            QTest::qWait(400);
            QVERIFY(m_app->window()->grabWindow().save(dir + QStringLiteral("/transfer-mode-dialog-") +
                                                       QLatin1String(name) + QStringLiteral(".png")));
            m_app->pressKey(Qt::Key_Escape);
            QVERIFY(modeDialogShown(false));
        }
        settings.setTheme(ThemeMode::light);
        // The sheet of every file of a message of more than ten.
        openAllDevices();
        const QString msgId = QStringLiteral("m-sheet-shot");
        QList<SentFile> list;
        for (int i = 0; i < 13; ++i) {
            const QString name = i == 2
                ? QStringLiteral("一份名字很长很长的年度总结报告（修订版，含附件与全部图表）第%1稿.pdf").arg(i)
                : i % 3 == 0 ? QStringLiteral("照片%1.png").arg(i)
                             : QStringLiteral("文件%1.bin").arg(i);
            list.append({msgId + QStringLiteral("-f") + QString::number(i), name, i % 3 == 0 ? 10 : 400,
                         QByteArray(1000 * (i + 1) * (i + 1), 'x')});
        }
        await(m_app->container()
                  .read(imMsgProvider)
                  .saveMsg(m_userId,
                           CloudMsgData{msgId, 1, 0, fileBody(msgId, list),
                                        QDateTime::currentDateTime().addSecs(++m_clock), QStringLiteral("sp_sender"),
                                        QStringLiteral("all"), QStringLiteral("all")},
                           true, 1));
        QVERIFY(m_app->click(QStringLiteral("imShowAllFiles_") + msgId));
        QVERIFY(m_app->waitForItem(QStringLiteral("imAllFilesList")));
        QVERIFY(inBothThemes(QStringLiteral("all-files-sheet-")));
        QVERIFY(m_app->click(QStringLiteral("imAllFilesClose")));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("imAllFilesList")); }));
    }
};

QTEST_MAIN(FileHelperScreensTest)
#include "tst_file_helper_screens.moc"
