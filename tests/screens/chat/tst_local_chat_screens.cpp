// The local-network conversation in the real root view: texts typed and sent
// with the keys, a failed text sent again, long texts behind "更多", the
// device row's last message, and clearing and deleting a conversation from
// its settings page. The "peer" is this very instance's LAN server on
// loopback, so a text sent to it also arrives.
//
// The test moves itself into a network namespace of its own before anything
// else runs, so the ports it binds are its own.

#include "core/navigation/navigator.h"
#include "core/navigation/overlay_notifier.h"
#include "core/settings/persistence_service.h"
#include "core/settings/preferences_store.h"
#include "core/settings/settings_notifier.h"
#include "core/shell/file_hand_off.h"
#include "core/state/container.h"
#include "nearby/chat/unify_message_provider.h"
#include "nearby/clipboard/device_setting_notifier.h"
#include "nearby/device_full_info.h"
#include "nearby/discovery/nearby_devices_notifier.h"
#include "nearby/send/send_notifier.h"
#include "nearby/server/server_notifier.h"
#include "nearby/transfer/selected_sending_files_notifier.h"
#include "nearby/transfer/send_history_notifier.h"
#include "home/chat/local_chat_actions.h"
#include "home/files/file_menu_actions.h"
#include "support/await_future.h"
#include "support/qml_app.h"
#include "support/screen_look.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sched.h>

#include <cstdlib>

using namespace kvr;

namespace {

bool g_privateNetwork = false;
constexpr int kServerPort = 53401;
constexpr int kDeadPort = 53402;

Device peer(const QString &alias, const QString &did, int port)
{
    Device d;
    d.did = did;
    d.ip = QStringLiteral("127.0.0.1");
    d.version = QStringLiteral("2.0");
    d.port = port;
    d.fingerprint = QStringLiteral("FP-") + did;
    d.alias = alias;
    d.deviceModel = QStringLiteral("Linux");
    return d;
}

// Records the folders the menus ask the desktop to show.
struct RecordingHandOff : FileHandOff {
    QList<QPair<QString, QString>> folders;
    bool openFile(const QString &) override { return true; }
    void openFolder(const std::optional<QString> &fileName, const QString &folder) override
    {
        folders.append({fileName.value_or(QString()), folder});
    }
};

} // namespace

class LocalChatScreensTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::QmlApp> m_app;
    RecordingHandOff m_handOff;
    QStringList m_toasts;

    Navigator &nav() { return m_app->container().read(navigatorProvider); }
    // Waits until a page pushed or popped has come to rest, so clicks land.
    void settle()
    {
        QObject *stack = m_app->find(QStringLiteral("pageStack"));
        QVERIFY(m_app->waitUntil([&] { return !stack->property("busy").toBool(); }));
    }
    // The item, once it has stopped moving (a list still placing a new row
    // would let the click land beside it).
    QQuickItem *steadyItem(const QString &name)
    {
        QPointF last(-1, -1);
        int steady = 0;
        m_app->waitUntil([&] {
            QQuickItem *item = m_app->item(name);
            const QPointF at = item ? item->mapToScene(QPointF(0, 0)) : QPointF(-1, -1);
            steady = item && at == last ? steady + 1 : 0;
            last = at;
            return steady >= 3;
        });
        return m_app->waitForItem(name);
    }
    QQuickItem *field() { return m_app->waitForItem(QStringLiteral("chatInputField")); }
    // Clicks the topmost shown item with this text (Qt's own dialogs name few of theirs).
    bool clickText(const QString &text)
    {
        QQuickItem *target = nullptr;
        m_app->waitUntil([&] {
            const QList<QQuickItem *> shown = m_app->shownItems();
            for (auto it = shown.crbegin(); it != shown.crend() && !target; ++it)
                if ((*it)->property("text").toString() == text)
                    target = *it;
            return target != nullptr;
        });
        if (!target)
            return false;
        m_app->click(target);
        return true;
    }

    void openConversation(const QString &alias)
    {
        // Pages still sliding away would take the clicks.
        QObject *stack = m_app->find(QStringLiteral("pageStack"));
        QVERIFY(m_app->waitUntil(
            [&] { return !stack->property("busy").toBool() && stack->property("depth").toInt() == 1; }));
        QQuickItem *row = m_app->waitForItem(QStringLiteral("deviceRow_") + alias);
        QVERIFY(row);
        m_app->click(row);
        QVERIFY(m_app->waitForItem(QStringLiteral("localChatPage")));
        QTRY_COMPARE(m_app->item(QStringLiteral("localChatTitle"))->property("text").toString(),
                     alias + QStringLiteral("(Linux)"));
    }

    void typeAndSend(const QString &text)
    {
        m_app->click(field());
        m_app->typeText(text);
        m_app->pressKey(Qt::Key_Return);
    }

    // The items of the conversation with the peer, newest first.
    QList<UnifyMessage> timeline(const QString &did)
    {
        return m_app->container().read(unifyMessageProvider).timeline(did);
    }

private slots:
    void initTestCase()
    {
        if (!g_privateNetwork)
            KVR_SKIP_MISSING_TOOL("needs its own network namespace (run as root)");
        m_app = std::make_unique<test::QmlApp>();
        QVERIFY(m_app->window());
        QVERIFY(m_app->waitForItem(QStringLiteral("connectionsTab")));
        file_menu::useFileHandOff(&m_handOff);
        auto &overlay = m_app->container().read(overlayProvider);
        connect(&overlay, &NotifierBase::stateChanged, this, [this, &overlay] {
            if (!overlay.state().toast.isEmpty())
                m_toasts.append(overlay.state().toast);
        });
        auto &server = m_app->container().read(serverProvider);
        QVERIFY(test::await(server.restartServer(QStringLiteral("本机"), false, kServerPort)).has_value());
        auto &nearby = m_app->container().read(nearbyDevicesProvider);
        test::await(nearby.registerDevice(peer(QStringLiteral("Loop"), QStringLiteral("did-loop"), kServerPort)));
        test::await(nearby.registerDevice(peer(QStringLiteral("Gone"), QStringLiteral("did-gone"), kDeadPort)));
        // A conversation of its own for the message menus, so its items stay in view.
        test::await(nearby.registerDevice(peer(QStringLiteral("Menus"), QStringLiteral("did-menus"), kServerPort)));
    }
    void cleanupTestCase()
    {
        file_menu::useFileHandOff(nullptr);
        m_app.reset();
    }
    void cleanup() { nav().popToRoot(); }

    // Enter sends; the text shows at once, the peer takes it (status 1), it is
    // on the clipboard (the peer is this instance) and the device row shows it.
    void enterSendsAText()
    {
        openConversation(QStringLiteral("Loop"));
        QVERIFY(m_app->showsText(QStringLiteral("没有记录")));
        typeAndSend(QStringLiteral("你好，世界"));
        QCOMPARE(field()->property("text").toString(), QString());
        QTRY_COMPARE(timeline(QStringLiteral("did-loop")).size(), 1);
        QTRY_COMPARE(timeline(QStringLiteral("did-loop")).first().directMessage->status, 1);
        QTRY_VERIFY(m_app->showsText(QStringLiteral("你好，世界")));
        QVERIFY(!m_app->showsText(QStringLiteral("没有记录")));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("你好，世界"));
        QTRY_COMPARE(m_app->item(QStringLiteral("deviceRow_Loop"))
                         ->findChild<QQuickItem *>(QStringLiteral("deviceRowSubtitle"))
                         ->property("text")
                         .toString(),
                     QStringLiteral("你好，世界"));
    }

    // A modifier with Enter adds a line break at the end; blank text sends nothing.
    void modifierEnterAddsALineAndBlankSendsNothing_data()
    {
        QTest::addColumn<int>("modifier");
        QTest::newRow("shift") << int(Qt::ShiftModifier);
        QTest::newRow("control") << int(Qt::ControlModifier);
        QTest::newRow("alt") << int(Qt::AltModifier);
    }
    void modifierEnterAddsALineAndBlankSendsNothing()
    {
        QFETCH(int, modifier);
        openConversation(QStringLiteral("Loop"));
        const qsizetype before = timeline(QStringLiteral("did-loop")).size();
        m_app->click(field());
        m_app->typeText(QStringLiteral("ab"));
        m_app->pressKey(Qt::Key_Left); // the caret in the middle
        m_app->pressKey(Qt::Key_Return, Qt::KeyboardModifiers(modifier));
        QCOMPARE(field()->property("text").toString(), QStringLiteral("ab\n"));
        field()->setProperty("text", QStringLiteral("   "));
        m_app->pressKey(Qt::Key_Return);
        QCOMPARE(field()->property("text").toString(), QStringLiteral("   "));
        QTest::qWait(100);
        QCOMPARE(timeline(QStringLiteral("did-loop")).size(), before);
        field()->setProperty("text", QString());
    }

    // A text to a peer that does not answer fails and offers a retry; once the
    // peer answers, the retry delivers it under the same id.
    void failedTextIsSentAgain()
    {
        openConversation(QStringLiteral("Gone"));
        typeAndSend(QStringLiteral("稍后再试"));
        QTRY_COMPARE_WITH_TIMEOUT(timeline(QStringLiteral("did-gone")).size(), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(timeline(QStringLiteral("did-gone")).first().directMessage->status, -1, 8000);
        const QString id = timeline(QStringLiteral("did-gone")).first().getId();
        QQuickItem *retry = m_app->waitForItem(QStringLiteral("messageRetry_") + id);
        QVERIFY(retry);
        // Why it failed is said beside the retry button, and in its tip.
        const QString why = QStringLiteral("发送失败：对方拒绝了连接");
        QTRY_COMPARE(m_app->find(QStringLiteral("messageCanceled_") + id)->property("text").toString(), why);
        QVERIFY(m_app->showsText(why));
        QCOMPARE(retry->property("tip").toString(), why + QStringLiteral("，点击重试"));
        test::shootInBothThemes(*m_app, QStringLiteral("local-chat-failed-text"));

        // The peer comes up on the port it was known at.
        auto &server = m_app->container().read(serverProvider);
        QVERIFY(test::await(server.restartServer(QStringLiteral("本机"), false, kDeadPort)).has_value());
        m_app->click(retry);
        QTRY_COMPARE_WITH_TIMEOUT(timeline(QStringLiteral("did-gone")).first().directMessage->status, 1, 5000);
        QCOMPARE(timeline(QStringLiteral("did-gone")).first().getId(), id);
        QTRY_VERIFY(!m_app->item(QStringLiteral("messageRetry_") + id));
        QVERIFY(!m_app->showsText(why));
        QVERIFY(test::await(server.restartServer(QStringLiteral("本机"), false, kServerPort)).has_value());
    }

    // More than 20 lines show "更多", which opens the whole text.
    void longTextOpensInTheViewer()
    {
        openConversation(QStringLiteral("Loop"));
        QStringList lines;
        for (int i = 1; i <= 21; ++i)
            lines << QStringLiteral("第%1行").arg(i);
        field()->setProperty("text", lines.join(QLatin1Char('\n')));
        QVERIFY(m_app->click(QStringLiteral("chatInputSend")));
        QQuickItem *more = m_app->waitForItem(QStringLiteral("textPreviewMore"));
        QVERIFY(more);
        m_app->click(more);
        QVERIFY(m_app->waitForItem(QStringLiteral("textPreviewPage")));
        QTRY_VERIFY(m_app->showsText(QStringLiteral("查看文本")));
    }

    // A file message opens in its viewer, and its menu adds it to the outbox again.
    void fileMessageAndItsMenu()
    {
        openConversation(QStringLiteral("Loop"));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("report.txt"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("第一季度报告");
        }
        const SendHistoryEntry sent{
            QStringLiteral("file-1"),   QStringLiteral("report.txt"), FileType::text, path, 18, QStringLiteral("Loop"),
            QStringLiteral("did-loop"), QDateTime::currentDateTime()};
        QVERIFY(test::await(m_app->container().read(sendHistoryProvider).addEntry(sent)).has_value());

        m_app->click(steadyItem(QStringLiteral("messageFile_file-1")));
        QVERIFY(m_app->waitForItem(QStringLiteral("textTilePreviewPage")));
        QTRY_VERIFY(m_app->showsText(QStringLiteral("第一季度报告")));
        nav().popToRoot();
        settle();

        auto &outbox = m_app->container().read(selectedSendingFilesProvider);
        test::await(outbox.reset());
        m_app->click(steadyItem(QStringLiteral("messageFile_file-1")), Qt::RightButton);
        QVERIFY(m_app->click(QStringLiteral("messageMenu_addSendBox")));
        QTRY_COMPARE(outbox.state().size(), 1);
        QCOMPARE(outbox.state().first().path, std::optional<QString>(path));
        QCOMPARE(outbox.state().first().fileType, FileType::text);
        test::await(outbox.reset());
        QVERIFY(outbox.state().isEmpty());
    }

    // A sent file shows how its upload ended: nothing more when it was sent,
    // "已取消" when it was cancelled, and when it failed the retry of a
    // failed text, which sends the file again.
    void sentFileShowsItsOutcome()
    {
        auto &nearby = m_app->container().read(nearbyDevicesProvider);
        test::await(nearby.registerDevice(peer(QStringLiteral("Files"), QStringLiteral("did-files"), kServerPort)));
        openConversation(QStringLiteral("Files"));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.bin"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("0123456789");
        }
        auto &history = m_app->container().read(sendHistoryProvider);
        const QDateTime now = QDateTime::currentDateTime();
        const QList<std::pair<QString, SendOutcome>> attempts{
            {QStringLiteral("try-sent"), SendOutcome::sent},
            {QStringLiteral("try-failed"), SendOutcome::failed},
            {QStringLiteral("try-cancelled"), SendOutcome::cancelled}};
        for (int i = 0; i < attempts.size(); ++i) {
            const SendHistoryEntry entry{attempts[i].first,
                                         QStringLiteral("big.bin"),
                                         FileType::other,
                                         path,
                                         10,
                                         QStringLiteral("Files"),
                                         QStringLiteral("did-files"),
                                         now.addSecs(i),
                                         attempts[i].second};
            QVERIFY(test::await(history.addEntry(entry)).has_value());
        }
        QVERIFY(m_app->waitForItem(QStringLiteral("messageFile_try-sent")));
        QVERIFY(m_app->waitForItem(QStringLiteral("messageRetry_try-failed")));
        QVERIFY(m_app->waitForItem(QStringLiteral("messageCanceled_try-cancelled")));
        QVERIFY(!m_app->item(QStringLiteral("messageRetry_try-sent")));
        QVERIFY(!m_app->item(QStringLiteral("messageCanceled_try-sent")));
        QVERIFY(!m_app->item(QStringLiteral("messageRetry_try-cancelled")));

        auto &send = m_app->container().read(sendProvider);
        QVERIFY(send.state().isEmpty());
        m_app->click(steadyItem(QStringLiteral("messageRetry_try-failed")));
        QTRY_COMPARE(send.state().size(), 1);
        const SendSessionState again = send.state().first();
        QCOMPARE(again.target.did, std::optional<QString>(QStringLiteral("did-files")));
        QCOMPARE(again.files.size(), 1);
        QCOMPARE(again.files.first().path, std::optional<QString>(path));
        test::await(send.cancelSession(again.sessionId));
        auto &server = m_app->container().read(serverProvider);
        if (server.state() && server.state()->session)
            server.closeSession();
    }

    // The "文件" picker chooses several files at once: a click chooses one,
    // Shift-click the run up to another, Ctrl-click adds one or takes one
    // away; "打开" puts them all into the outbox.
    void filePickerChoosesSeveralFiles()
    {
        openConversation(QStringLiteral("Loop"));
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        for (const char *name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(name);
        }
        auto &outbox = m_app->container().read(selectedSendingFilesProvider);
        test::await(outbox.reset());

        // Before any folder was chosen in, the picker opens in the receive folder.
        QTemporaryDir inbox;
        QFile received(inbox.filePath(QStringLiteral("received.txt")));
        QVERIFY(received.open(QIODevice::WriteOnly));
        received.close();
        auto &settings = m_app->container().read(settingsProvider);
        settings.setDestination(inbox.path());
        const auto restore = qScopeGuard([&settings] { settings.setDestination(std::nullopt); });
        QVERIFY(m_app->click(QStringLiteral("chatInputPicker_file")));
        QVERIFY(m_app->waitForItem(QStringLiteral("filePickerList")));
        QVERIFY(m_app->waitForItem(QStringLiteral("filePickerEntry_received.txt")));
        m_app->pressKey(Qt::Key_L, Qt::ControlModifier);
        m_app->pressKey(Qt::Key_A, Qt::ControlModifier);
        m_app->typeText(dir.path());
        m_app->pressKey(Qt::Key_Return);
        m_app->click(steadyItem(QStringLiteral("filePickerEntry_a.txt")));
        m_app->click(steadyItem(QStringLiteral("filePickerEntry_c.txt")), Qt::LeftButton, Qt::ShiftModifier);
        m_app->click(steadyItem(QStringLiteral("filePickerEntry_b.txt")), Qt::LeftButton, Qt::ControlModifier);
        m_app->click(steadyItem(QStringLiteral("filePickerEntry_d.txt")), Qt::LeftButton, Qt::ControlModifier);
        QTRY_COMPARE(m_app->item(QStringLiteral("filePickerCount"))->property("text").toString(),
                     QStringLiteral("已选择 3 个文件"));
        // A folder is never chosen here: Ctrl-click neither counts it nor draws it as chosen.
        QQuickItem *folder = steadyItem(QStringLiteral("filePickerEntry_sub"));
        const QColor unchosen = folder->property("color").value<QColor>();
        m_app->click(folder, Qt::LeftButton, Qt::ControlModifier);
        QTRY_COMPARE(m_app->item(QStringLiteral("filePickerList"))->property("currentIndex").toInt(), 0);
        QVERIFY(!folder->property("highlighted").toBool());
        QCOMPARE(folder->property("color").value<QColor>(), unchosen);
        QCOMPARE(m_app->item(QStringLiteral("filePickerCount"))->property("text").toString(),
                 QStringLiteral("已选择 3 个文件"));
        QVERIFY(m_app->click(QStringLiteral("filePickerOpen")));
        QTRY_COMPARE(outbox.state().size(), 3);
        QStringList names;
        for (const CrossFile &file : outbox.state())
            names << file.name;
        names.sort();
        QCOMPARE(names, (QStringList{"a.txt", "c.txt", "d.txt"}));
        QTRY_VERIFY(!m_app->item(QStringLiteral("filePickerList")));
        test::await(outbox.reset());

        // The folder chosen in is kept in the settings: the picker of the
        // next start opens there, whatever the receive folder.
        QCOMPARE(
            PreferencesStore::open(PersistenceService::getSP().dir())->getString(QStringLiteral("cv_picker_folder")),
            std::optional(dir.path()));
        LocalChatActions nextStart(m_app->container());
        auto &navigator = m_app->container().read(navigatorProvider);
        nextStart.pickFiles(QStringLiteral("文件"));
        const NavigatorEntry picker = navigator.state().entries.constLast();
        QCOMPARE(picker.name, QStringLiteral("FilePickerDialog"));
        QCOMPARE(navigator.arguments(picker.id).value(QStringLiteral("folder")).toString(), dir.path());
        navigator.closeDialog(picker.id);
        QTRY_VERIFY(!m_app->item(QStringLiteral("filePickerList")));
    }

    // A folder chosen in the folder dialog goes out in the order the folder
    // lists its files (subfolders first, then by name), whatever order the
    // disk keeps them in: the receiver (this instance) lists them so.
    void folderGoesOutInItsListingOrder()
    {
        openConversation(QStringLiteral("Loop"));
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("batch"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
        QStringList names;
        for (int i = 0; i < 24; ++i)
            names << QStringLiteral("%1-%2.txt")
                         .arg(i % 2 ? QStringLiteral("F") : QStringLiteral("f"))
                         .arg(i, 2, 10, QChar(u'0'));
        // Made in an order of their own: the disk's order is neither this nor by name.
        for (int i = 0; i < names.size(); ++i) {
            QFile file(folder + QLatin1Char('/') + names.at((i * 7) % names.size()));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
        {
            QFile file(folder + QStringLiteral("/sub/z.txt"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("z");
        }
        auto &outbox = m_app->container().read(selectedSendingFilesProvider);
        test::await(outbox.reset());

        QVERIFY(m_app->click(QStringLiteral("chatInputPicker_folder")));
        QObject *dialog = nullptr;
        QVERIFY(m_app->waitUntil([&] {
            dialog = m_app->find(QStringLiteral("chatInputFolderDialog"));
            return dialog && dialog->property("visible").toBool();
        }));
        QVERIFY(m_app->waitForItem(QStringLiteral("folderDialogDelegate0")));
        m_app->pressKey(Qt::Key_L, Qt::ControlModifier);
        m_app->pressKey(Qt::Key_A, Qt::ControlModifier);
        m_app->typeText(dir.path());
        m_app->pressKey(Qt::Key_Return);
        // In the folder's parent: the folder chosen, then "打开", as a person does.
        QVERIFY(clickText(QStringLiteral("batch")));
        QVERIFY(clickText(QStringLiteral("打开")));
        QTRY_COMPARE(outbox.state().size(), names.size() + 1);
        // The file picker then opens where the folder was chosen: it lists
        // that folder's own entries.
        QVERIFY(m_app->waitUntil([&] { return !dialog->property("visible").toBool(); }));
        QVERIFY(m_app->click(QStringLiteral("chatInputPicker_file")));
        QVERIFY(m_app->waitForItem(QStringLiteral("filePickerEntry_batch")));
        QVERIFY(m_app->click(QStringLiteral("filePickerCancel")));
        QTRY_VERIFY(!m_app->item(QStringLiteral("filePickerList")));

        QStringList expected{QStringLiteral("batch/sub/z.txt")};
        names.sort(Qt::CaseInsensitive);
        for (const QString &name : std::as_const(names))
            expected << QStringLiteral("batch/") + name;
        QString listed;
        for (int i = 0; i < expected.size(); ++i)
            listed += QStringLiteral("%1: %2;\n").arg(i + 1).arg(expected.at(i));
        QVERIFY(m_app->click(QStringLiteral("chatInputSend")));
        QVERIFY(m_app->waitForItem(QStringLiteral("receivePage")));
        QTRY_COMPARE(m_app->item(QStringLiteral("receiveFileList"))->property("text").toString(), listed);
        QVERIFY(m_app->clickWhenShown(QStringLiteral("receiveDeclineButton")));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("receivePage")); }));
        auto &send = m_app->container().read(sendProvider);
        QVERIFY(m_app->waitUntil(
            [&] { return send.state().isEmpty() || send.state().first().status == SessionStatus::declined; }));
        for (const SendSessionState &session : send.state())
            send.closeSession(session.sessionId);

        test::await(outbox.reset());
    }

    // The message menu lists what the item offers: a text has no folder
    // entry; a file's entries copy its path, show its folder and delete it
    // together with the file.
    void messageMenuEntries()
    {
        RecordingHandOff &handOff = m_handOff;
        m_toasts.clear();
        auto menuTexts = [this](const QStringList &ids) {
            QStringList texts;
            for (const QString &id : ids) {
                QQuickItem *item = m_app->item(QStringLiteral("messageMenu_") + id);
                texts << (item ? item->property("text").toString() : QString());
            }
            return texts;
        };
        auto choose = [this](const QString &id) {
            QVERIFY(m_app->click(QStringLiteral("messageMenu_") + id));
            QTRY_VERIFY(!m_app->item(QStringLiteral("messageMenu_") + id));
        };

        openConversation(QStringLiteral("Menus"));
        typeAndSend(QStringLiteral("菜单里的文本"));
        QString textId;
        QTRY_VERIFY(!(textId =
                          [this] {
                              for (const UnifyMessage &m : timeline(QStringLiteral("did-menus")))
                                  if (m.directMessage && m.directMessage->data == QStringLiteral("菜单里的文本"))
                                      return m.getId();
                              return QString();
                          }())
                         .isEmpty());
        QQuickItem *bubble = steadyItem(QStringLiteral("messageText_") + textId);
        QVERIFY(bubble);
        m_app->click(bubble, Qt::RightButton);
        QVERIFY(m_app->waitForItem(QStringLiteral("messageMenu_delete")));
        QCOMPARE(menuTexts({"copy", "forward", "addSendBox", "delete"}),
                 (QStringList{"复制文件名称", "转发到云盘", "添加到待发文件箱", "删除"}));
        QVERIFY(!m_app->item(QStringLiteral("messageMenu_openFolder")));
        m_app->pressKey(Qt::Key_Escape);
        QTRY_VERIFY(!m_app->item(QStringLiteral("messageMenu_delete")));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("plan.pdf"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("%PDF-1.4");
        }
        const SendHistoryEntry sent{
            QStringLiteral("file-menu"), QStringLiteral("plan.pdf"),  FileType::pdf, path, 8, QStringLiteral("Menus"),
            QStringLiteral("did-menus"), QDateTime::currentDateTime()};
        QVERIFY(test::await(m_app->container().read(sendHistoryProvider).addEntry(sent)).has_value());
        auto openMenu = [this] {
            QQuickItem *item = steadyItem(QStringLiteral("messageFile_file-menu"));
            QVERIFY(item);
            m_app->click(item, Qt::RightButton);
            QVERIFY(m_app->waitForItem(QStringLiteral("messageMenu_delete")));
        };

        openMenu();
        QCOMPARE(menuTexts({"copy", "forward", "addSendBox", "openFolder", "delete"}),
                 (QStringList{"复制文件路径", "转发到云盘", "添加到待发文件箱", "打开文件所在位置", "删除"}));
        choose(QStringLiteral("copy"));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), path);
        QVERIFY(m_toasts.contains(QStringLiteral("已复制！")));

        openMenu();
        choose(QStringLiteral("openFolder"));
        QCOMPARE(handOff.folders,
                 (QList<QPair<QString, QString>>{{QStringLiteral("plan.pdf"), QFileInfo(path).absolutePath()}}));

        openMenu();
        choose(QStringLiteral("delete"));
        QVERIFY(m_app->waitForItem(QStringLiteral("deleteMsgAlertText")));
        QVERIFY(m_app->showsText(QStringLiteral("是否删除会话记录？")));
        QVERIFY(m_app->click(QStringLiteral("deleteMsgAlertDeleteFile")));
        QVERIFY(m_app->click(QStringLiteral("deleteMsgAlertConfirm")));
        QTRY_VERIFY(!m_app->item(QStringLiteral("messageFile_file-menu")));
        QTRY_VERIFY(!QFile::exists(path));
        for (const UnifyMessage &m : timeline(QStringLiteral("did-menus")))
            QVERIFY(m.getId() != QStringLiteral("file-menu"));
        QTRY_VERIFY(m_toasts.contains(QStringLiteral("已删除！")));
    }

    // "清空记录" on the settings page asks first; cancelling keeps everything,
    // confirming empties the conversation and closes the page.
    void clearFromTheSettingsPage()
    {
        openConversation(QStringLiteral("Loop"));
        typeAndSend(QStringLiteral("清空之前"));
        QTRY_VERIFY(!timeline(QStringLiteral("did-loop")).isEmpty());
        QVERIFY(m_app->click(QStringLiteral("localChatSettings")));
        QVERIFY(m_app->waitForItem(QStringLiteral("chatSettingPage")));
        settle();
        QVERIFY(m_app->showsText(QStringLiteral("会话信息")));
        QVERIFY(m_app->showsText(QStringLiteral("did-loop")));

        QVERIFY(m_app->click(QStringLiteral("chatSettingClear")));
        QVERIFY(m_app->waitForItem(QStringLiteral("deleteMsgAlertText")));
        QVERIFY(m_app->showsText(QStringLiteral("是否清空会话记录")));
        QVERIFY(m_app->click(QStringLiteral("deleteMsgAlertCancel")));
        QTRY_VERIFY(!m_app->item(QStringLiteral("deleteMsgAlertText")));
        QVERIFY(!timeline(QStringLiteral("did-loop")).isEmpty());
        QVERIFY(m_app->item(QStringLiteral("chatSettingPage")));

        QVERIFY(m_app->click(QStringLiteral("chatSettingClear")));
        QVERIFY(m_app->waitForItem(QStringLiteral("deleteMsgAlertText")));
        QVERIFY(m_app->click(QStringLiteral("deleteMsgAlertConfirm")));
        QTRY_VERIFY(!m_app->item(QStringLiteral("chatSettingPage")));
        QTRY_VERIFY(timeline(QStringLiteral("did-loop")).isEmpty());
        QTRY_VERIFY(m_app->showsText(QStringLiteral("没有记录")));
        QTRY_COMPARE(m_app->item(QStringLiteral("deviceRow_Loop"))
                         ->findChild<QQuickItem *>(QStringLiteral("deviceRowSubtitle"))
                         ->property("text")
                         .toString(),
                     QStringLiteral("暂无消息"));
    }

    // The settings page's clipboard switch shows the permission stored for
    // the peer and stores what the user switches it to.
    void clipboardSwitchFollowsThePermission()
    {
        auto &permissions = m_app->container().read(deviceSettingProvider);
        test::await(permissions.enableDeviceSyncClipboard(QStringLiteral("did-loop"), true));
        openConversation(QStringLiteral("Loop"));
        QVERIFY(m_app->click(QStringLiteral("localChatSettings")));
        QVERIFY(m_app->waitForItem(QStringLiteral("chatSettingPage")));
        settle();
        QQuickItem *toggle = m_app->waitForItem(QStringLiteral("chatSettingClipboard"));
        QVERIFY(toggle);
        QTRY_VERIFY(toggle->property("checked").toBool());

        m_app->click(toggle);
        QTRY_VERIFY(!toggle->property("checked").toBool());
        QTRY_VERIFY(!test::await(permissions.isDeviceDidClipboardEnabled(QStringLiteral("did-loop"))));
        test::await(permissions.enableDeviceSyncClipboard(QStringLiteral("did-loop"), true));
        QTRY_VERIFY(toggle->property("checked").toBool());
    }

    // "删除会话" asks first; "取消" keeps the device, "确定" forgets it and
    // returns to the home page.
    void deleteFromTheSettingsPage()
    {
        openConversation(QStringLiteral("Gone"));
        QVERIFY(m_app->click(QStringLiteral("localChatSettings")));
        QVERIFY(m_app->waitForItem(QStringLiteral("chatSettingPage")));
        settle();
        QVERIFY(m_app->click(QStringLiteral("chatSettingDelete")));
        QVERIFY(m_app->waitForItem(QStringLiteral("confirmDialogText")));
        QVERIFY(m_app->showsText(QStringLiteral("确定要删除会话吗？")));
        QVERIFY(m_app->click(QStringLiteral("confirmDialogCancel")));
        QTRY_VERIFY(!m_app->item(QStringLiteral("confirmDialogText")));
        QVERIFY(m_app->item(QStringLiteral("chatSettingPage")));

        QVERIFY(m_app->click(QStringLiteral("chatSettingDelete")));
        QVERIFY(m_app->waitForItem(QStringLiteral("confirmDialogText")));
        QVERIFY(m_app->click(QStringLiteral("confirmDialogConfirm")));
        QTRY_COMPARE(nav().depth(), 0);
        QTRY_VERIFY(!m_app->item(QStringLiteral("deviceRow_Gone")));
        // The right pane no longer shows the deleted conversation.
        QTRY_VERIFY(!m_app->item(QStringLiteral("localChatPage")));
        QVERIFY(m_app->waitForItem(QStringLiteral("fileHelperPage")));
        // Its messages stay.
        QCOMPARE(timeline(QStringLiteral("did-gone")).size(), 1);
    }
};

int main(int argc, char **argv)
{
    // Before any thread exists, so that every thread of the test shares the namespace.
    g_privateNetwork = unshare(CLONE_NEWNET) == 0 && std::system("ip link set lo up") == 0;
    QGuiApplication app(argc, argv);
    LocalChatScreensTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_local_chat_screens.moc"
