// The receive page, its options page and their dialogs, driven through the
// real root view while a sender on loopback offers files to the real server.

#include "core/navigation/navigator.h"
#include "core/settings/settings_notifier.h"
#include "nearby/clipboard/device_setting_notifier.h"
#include "nearby/discovery/nearby_devices_notifier.h"
#include "nearby/api_route.h"
#include "nearby/http/http_client_set.h"
#include "nearby/server/selected_receiving_files_notifier.h"
#include "nearby/server/server_notifier.h"
#include "support/await_future.h"
#include "support/sender_requests.h"
#include "support/qml_app.h"
#include "support/screen_look.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace kvr;
using kvr::test::await;
using kvr::test::Reply;

namespace {

// One file of an offer. The content sets only the size that the offer announces; its bytes travel
// later through upload(), which takes a body of its own. A test can therefore offer 6 bytes
// ("second") and then send 15 ("second and more").
struct Offered {
    QString id;
    QString fileName;
    QByteArray content;
    // Left unset for ordinary files, which are then offered as application/octet-stream. When set,
    // offerBody() marks the file text/plain and sends this text along, which is how a test makes a
    // single text message.
    std::optional<QString> preview;
};

// Takes the web addresses the desktop is asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Grows for as long as the test object lives, so a test that compares it has to clear it
    // first, as singleTextMessage does for each of its rows.
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this slot by its name, given as the string "open" in initTestCase.
    // Renaming it still compiles, but the addresses would no longer arrive here.
    void open(const QUrl &url) { opened.append(url); }
};

} // namespace

// Drives one application and one running server through all the tests, which share the settings,
// the receive folder and the known devices. cleanup() brings only the page stack and the session
// back to rest between tests; whatever else a test changes (quick-save, window size, devices,
// files in the inbox) it has to put back itself. Qt runs the test slots in the order they are
// declared, and the first one relies on an empty inbox.
class ReceiveScreensTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::QmlApp> m_app;
    // The inbox is a folder inside this one, not the temporary folder itself, so that a file name
    // that climbs out with "../" would land here, where a test can look for it.
    QTemporaryDir m_root;
    QString m_inbox;
    // The server is started with port 0, so the real number is known only from the state that
    // startServer answers; url() is of no use before that.
    int m_port = 0;
    UrlCatcher m_urls;

    // Reaches through m_app, as do server(), nav() and session(): none of them may be called
    // before initTestCase has made the application or after cleanupTestCase has dropped it.
    Container &c() { return m_app->container(); }
    ServerNotifier &server() { return c().read(serverProvider); }
    Navigator &nav() { return c().read(navigatorProvider); }
    // Empty both when the server is not running and when it has no session. The answer is a copy
    // that does not follow later changes, so a wait has to call this again on each round rather
    // than keep one result.
    std::optional<ReceiveSessionState> session() { return server().state() ? server().state()->session : std::nullopt; }

    QString url(ApiRoute route, const QString &query = {}) const { return test::localRouteUrl(m_port, route, query); }

    // Does not wait for the reply. An offer stays unanswered until somebody acts on the receive
    // page, so the test needs the future in hand while it clicks and awaits it only afterwards.
    QFuture<Reply> send(const QString &fullUrl, const QByteArray &body)
    {
        return test::postAsSender(c(), fullUrl, body);
    }

    // Builds the JSON of a prepare-upload request. The files go into an object keyed by id, so two
    // files with one id would collapse into the last of them, and they are written in the
    // character order of their ids, not in list order: f10 would come before f2.
    static QByteArray offerBody(const QList<Offered> &files, const QString &did = QStringLiteral("did-sender"),
                                const QString &alias = QStringLiteral("客厅电脑"))
    {
        QJsonObject map;
        for (const Offered &f : files) {
            QJsonObject o{{"id", f.id},
                          {"fileName", f.fileName},
                          {"size", f.content.size()},
                          {"fileType", f.preview ? "text/plain" : "application/octet-stream"}};
            // Without a preview the key is left out altogether; an empty preview would still be
            // sent as an empty string.
            if (f.preview)
                o.insert("preview", *f.preview);
            map.insert(f.id, o);
        }
        // Several values here are what the tests look for on the page: the alias, the model
        // "Linux", and the default did as a sender that no test registers as a known device.
        const QJsonObject info{{"alias", alias},          {"version", "2.0"},           {"deviceModel", "Linux"},
                               {"deviceType", "desktop"}, {"fingerprint", "FP-SENDER"}, {"port", 9},
                               {"protocol", "http"},      {"download", false},          {"did", did}};
        return QJsonDocument(QJsonObject{{"info", info}, {"files", map}}).toJson(QJsonDocument::Compact);
    }

    // Sends the offer and waits until the receive page shows it.
    QFuture<Reply> offer(const QList<Offered> &files)
    {
        auto reply = send(url(ApiRoute::prepareUpload), offerBody(files));
        // QVERIFY returns from the function it stands in without a value, which does not compile
        // in a function that returns a future. The lambda takes that return: a failed check marks
        // the test as failed, but offer() goes on and still hands back the reply.
        [&] { QVERIFY(m_app->waitForItem(QStringLiteral("receivePage"))); }();
        // offerBody() is called with its default alias here, so this name has to stay the same as
        // that default; a sender with another name must use send() directly, as the
        // unproven-record test does.
        [&] { QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("客厅电脑")); })); }();
        [&] { QVERIFY(settle()); }();
        return reply;
    }

    // Sends one file's bytes and waits for the answer. The session id and the token come from the
    // JSON reply to the accepted offer, so this can follow only after that reply has been awaited
    // and read.
    Reply upload(const QString &sessionId, const QString &fileId, const QString &token, const QByteArray &body)
    {
        return await(
            send(url(ApiRoute::upload, QStringLiteral("sessionId=%1&fileId=%2&token=%3").arg(sessionId, fileId, token)),
                 body));
    }

    // Waits until the page stack has no transition running, so that clicks
    // land where the items finally are.
    bool settle() const
    {
        // A missing stack counts as a failure and not as being at rest, so a renamed object shows
        // up as a failed check.
        QObject *stack = m_app->find(QStringLiteral("pageStack"));
        return stack && m_app->waitUntil([&] { return !stack->property("busy").toBool(); });
    }
    // The first settle() keeps the click from hitting a button that is still sliding, the second
    // lets the next lookup see the page that the click brought. The chain stops at the first
    // false, so nothing is clicked while the stack is still moving.
    bool clickSettled(const QString &objectName) const { return settle() && m_app->click(objectName) && settle(); }

    // An item that is not there gives an empty string. That lets waits poll for a text before its
    // item exists, but a comparison with an empty text could not tell an empty item from a missing
    // one.
    QString textOf(const QString &objectName) const
    {
        QObject *found = m_app->find(objectName);
        return found ? found->property("text").toString() : QString();
    }

    // Types a new name into the rename dialog of the options page's row.
    void renameRow(int row, const QString &typed)
    {
        // A failed check in here leaves only this helper; the calling test carries on to its next
        // line with the failure already recorded.
        QVERIFY(m_app->click(QStringLiteral("receiveOptionsRename%1").arg(row)));
        QVERIFY(m_app->waitForItem(QStringLiteral("fileNameInputField")));
        // The keys below go to the application and not to a named field, so the dialog gets a
        // moment before they are sent.
        QTest::qWait(50);
        // Select all and delete, so that the typed name replaces whatever the field already holds
        // instead of being mixed with it.
        m_app->pressKey(Qt::Key_A, Qt::ControlModifier);
        m_app->pressKey(Qt::Key_Backspace);
        m_app->typeText(typed);
        m_app->pressKey(Qt::Key_Return);
        // Waits for the field to go, because the next rename looks for an item of the same name
        // and could otherwise find the one that is closing.
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("fileNameInputField")); }));
    }

    // Only reports whether the page went in time; the caller has to wrap it in QVERIFY for a page
    // that stays to fail the test.
    bool pageGone() const
    {
        return m_app->waitUntil([&] { return !m_app->item(QStringLiteral("receivePage")); });
    }

    // Checks the current screen with lookProblems() in the light and then the dark theme, and
    // fails with the screen's name in front of the problems found. The theme is set back to light
    // before the pictures are taken, and the tests that follow start from there.
    void lookInBothThemes(const QString &name)
    {
        QTest::qWait(300);
        for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
            c().read(settingsProvider).setTheme(mode);
            QTest::qWait(300);
            const QStringList problems = test::lookProblems(*m_app);
            QVERIFY2(problems.isEmpty(), qPrintable(name + QStringLiteral(": ") + problems.join(QStringLiteral("; "))));
        }
        c().read(settingsProvider).setTheme(ThemeMode::light);
        test::shootInBothThemes(*m_app, name);
    }

    // Does nothing unless KVR_SCREENSHOT_DIR is set, and returns before the wait, so an ordinary
    // run loses no time. The folder must exist already: nothing here creates it, and a failed save
    // goes unnoticed.
    void screenshot(const QString &name)
    {
        const QString dir = qEnvironmentVariable("KVR_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QTest::qWait(400);
        m_app->window()->grabWindow().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

private slots:
    // Runs once, before the first test. The destination and quick-save are set before the server
    // starts, so that no offer can arrive under other settings. Quick-save has to be off, because
    // offer() waits for a receive page that quick-save skips.
    void initTestCase()
    {
        m_app = std::make_unique<test::QmlApp>();
        QVERIFY(m_app->window());
        m_inbox = m_root.filePath(QStringLiteral("inbox"));
        QVERIFY(QDir().mkpath(m_inbox));
        c().read(settingsProvider).setDestination(m_inbox);
        c().read(settingsProvider).setQuickSave(false);
        const auto state = await(server().startServer(QStringLiteral("Host"), false, 0));
        QVERIFY(state);
        m_port = state->port;
        // Both web schemes go to the catcher, so that opening a link in a test is recorded and
        // starts no browser.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_urls, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_urls, "open");
    }

    // The order matters: the handlers are taken off while m_urls still exists, and the server is
    // stopped while the container that server() reads from is still there.
    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        await(server().stopServer());
        m_app.reset();
    }

    // Runs after each test, a failed one too, so that an offer or page left over does not reach
    // the next test. The session is looked up only after the pages are popped, since leaving a
    // page may already have ended it.
    void cleanup()
    {
        nav().popToRoot();
        if (session())
            server().closeSession();
        QVERIFY(m_app->waitUntil([&] { return !session() && nav().depth() == 0; }));
    }

    // Untick one file, rename two through the dialog, accept: the sender gets
    // tokens for the chosen files, they are saved under the typed names inside
    // the receive folder, and the progress page is pushed for the session.
    void acceptsTheChosenFilesUnderTheirNewNames()
    {
        // The spy also records the receive page and the options page. It is cleared just before
        // the accept click below, so that its first entry is then the page that accepting brings.
        QSignalSpy pushed(&nav(), &Navigator::pushed);
        auto reply = offer({{"f1", "a.txt", "first"}, {"f2", "photo.JPG", "second"}, {"f3", "c.bin", "xyz"}});
        QVERIFY(m_app->showsText(QStringLiteral("想要发送给你 3 个文件。")));
        QCOMPARE(textOf(QStringLiteral("receiveFileList")), QStringLiteral("1: a.txt;\n2: photo.JPG;\n3: c.bin;\n"));
        QVERIFY(m_app->showsText(QStringLiteral("Linux")));
        QCOMPARE(textOf(QStringLiteral("receiveAddressBadge")), QStringLiteral("#1"));
        // The sender's picture is the picture of its system.
        QQuickItem *picture =
            m_app->item(QStringLiteral("receiveDeviceIcon"))->findChild<QQuickItem *>(QStringLiteral("devicePicture"));
        QVERIFY(picture && picture->isVisible());
        QVERIFY(picture->property("source").toUrl().path().endsWith(QLatin1String("/linux.svg")));
        // The badge switches between the short "#1" and the full address; the second click checks
        // that it switches back.
        QVERIFY(m_app->click(QStringLiteral("receiveAddressBadge")));
        QVERIFY(m_app->waitUntil([&] { return textOf(QStringLiteral("receiveAddressBadge")) == "127.0.0.1"; }));
        QVERIFY(m_app->click(QStringLiteral("receiveAddressBadge")));
        QVERIFY(m_app->waitUntil([&] { return textOf(QStringLiteral("receiveAddressBadge")) == "#1"; }));
        screenshot(QStringLiteral("receive-files"));

        QVERIFY(clickSettled(QStringLiteral("receiveOptionsButton")));
        QVERIFY(m_app->waitForItem(QStringLiteral("receiveOptionsCheck2")));
        QVERIFY(m_app->showsText(m_inbox));
        // Row numbers in the object names count from 0, so this is c.bin, whose content "xyz"
        // gives the 3 B in the state text.
        QVERIFY(m_app->click(QStringLiteral("receiveOptionsCheck2")));
        QVERIFY(m_app->waitUntil([&] { return textOf(QStringLiteral("receiveOptionsState2")) == "已跳过 - 3 B"; }));
        QVERIFY(!m_app->item(QStringLiteral("receiveOptionsRename2"))->isEnabled());
        // "holiday" is typed without an ending and gets that of photo.JPG in lower case,
        // holiday.jpg. "../escape" keeps its text as typed and gets no ".txt". The two names cover
        // both cases.
        renameRow(1, QStringLiteral("holiday"));
        renameRow(0, QStringLiteral("../escape"));
        QVERIFY(m_app->waitUntil([&] { return textOf(QStringLiteral("receiveOptionsName1")) == "holiday.jpg"; }));
        QCOMPARE(textOf(QStringLiteral("receiveOptionsState1")), QStringLiteral("已重命名 - 6 B"));
        QCOMPARE(textOf(QStringLiteral("receiveOptionsName0")), QStringLiteral("../escape"));
        screenshot(QStringLiteral("receive-options"));

        // Leaving the options page keeps the offer waiting, and the offer
        // page lists what is to come: the chosen files, under their new names.
        m_app->pressKey(Qt::Key_Escape);
        QVERIFY(settle());
        QVERIFY(m_app->waitForItem(QStringLiteral("receiveAcceptButton")));
        // The session still has to be waiting: Escape on the options page goes back one page,
        // while on the receive page it would decline the offer.
        QCOMPARE(session()->status, SessionStatus::waiting);
        QVERIFY(!reply.isFinished());
        // The skipped file is gone from the list and the rest are numbered again from 1.
        QCOMPARE(textOf(QStringLiteral("receiveFileList")), QStringLiteral("1: ../escape;\n2: holiday.jpg;\n"));
        QVERIFY(m_app->showsText(QStringLiteral("想要发送给你 2 个文件。")));
        QVERIFY(!m_app->showsText(QStringLiteral("想要发送给你 3 个文件。")));

        pushed.clear();
        QVERIFY(m_app->click(QStringLiteral("receiveAcceptButton")));
        const Reply answer = await(reply);
        QCOMPARE(answer.status, 200);
        const QJsonObject json = QJsonDocument::fromJson(answer.body).object();
        const QJsonObject tokens = json.value("files").toObject();
        // Only the chosen files get a token. The third is missing here and is marked as skipped in
        // the session below.
        QCOMPARE(tokens.keys(), (QStringList{"f1", "f2"}));
        const QString sessionId = json.value("sessionId").toString();
        QCOMPARE(session()->files.value("f1").desiredName, std::optional<QString>("../escape"));
        QCOMPARE(session()->files.value("f2").desiredName, std::optional<QString>("holiday.jpg"));
        QCOMPARE(session()->files.value("f3").status, FileStatus::skipped);

        QVERIFY(m_app->waitUntil([&] { return !pushed.isEmpty(); }));
        // In the recorded signal, argument 1 is the page's name and argument 3 its arguments. The
        // whole map is compared, so an argument added to the push has to be added here and in the
        // quick-save test.
        QCOMPARE(pushed.first().at(1).toString(), QStringLiteral("ProgressPage"));
        QCOMPARE(pushed.first().at(3).toMap(),
                 (QVariantMap{{"showAppBar", false}, {"closeSessionOnClose", true}, {"sessionId", sessionId}}));
        QVERIFY(!nav().contains(QStringLiteral("ReceivePage")));

        QCOMPARE(upload(sessionId, "f1", tokens.value("f1").toString(), "first").status, 200);
        QCOMPARE(upload(sessionId, "f2", tokens.value("f2").toString(), "second").status, 200);
        // The session keeps "../escape" as the wanted name, but the file is saved as plain
        // "escape" inside the inbox. The list is compared in full, so no earlier test may leave
        // files there.
        QCOMPARE(QDir(m_inbox).entryList(QDir::Files, QDir::Name), (QStringList{"escape", "holiday.jpg"}));
        // This is where "../escape", taken literally from the inbox, would have ended up.
        QVERIFY(!QFile::exists(m_root.filePath(QStringLiteral("escape"))));
    }

    // One file arrives beside a file of its name, the other breaks off: the
    // progress page counts and sums only what arrived, shows the other as
    // failed, and names the saved one as it was saved.
    void aFailedFileIsNotCountedAsArrived()
    {
        {
            // Takes the name a.txt before the offer comes, which forces the arriving file to be
            // saved as a-2.txt. The block around it closes the file, and so writes it out, before
            // anything is received.
            QFile taken(m_inbox + QStringLiteral("/a.txt"));
            QVERIFY(taken.open(QIODevice::WriteOnly));
            taken.write("mine");
        }
        // Empties the whole inbox, including what the first test saved, and does so as well when a
        // check below ends the test early.
        const auto removeFiles = qScopeGuard([this] {
            for (const QString &name : QDir(m_inbox).entryList(QDir::Files))
                QFile::remove(m_inbox + QLatin1Char('/') + name);
        });
        auto reply = offer({{"f1", "a.txt", "first"}, {"f2", "b.bin", "second"}});
        QVERIFY(m_app->click(QStringLiteral("receiveAcceptButton")));
        const Reply answer = await(reply);
        QCOMPARE(answer.status, 200);
        const QJsonObject json = QJsonDocument::fromJson(answer.body).object();
        const QJsonObject tokens = json.value("files").toObject();
        const QString sessionId = json.value("sessionId").toString();
        QVERIFY(m_app->waitForItem(QStringLiteral("progressFilesLine")));
        QCOMPARE(upload(sessionId, "f1", tokens.value("f1").toString(), "first").status, 200);
        // Longer than offered: refused, nothing kept.
        QCOMPARE(upload(sessionId, "f2", tokens.value("f2").toString(), "second and more").status, 500);

        QVERIFY(m_app->waitUntil(
            [&] { return textOf(QStringLiteral("progressSessionLabel")) == QStringLiteral("已完成，但发生错误"); }));
        QVERIFY(m_app->waitUntil([&] { return textOf(QStringLiteral("progressFilesLine")) == "文件：1 / 2"; }));
        // 5 B is "first", the one file that arrived. 11 B is the offered total, 5 + 6: the 15
        // bytes sent for the second file count neither as received nor towards the total.
        QCOMPARE(textOf(QStringLiteral("progressSizeLine")), QStringLiteral("大小：5 B / 11 B"));
        QCOMPARE(textOf(QStringLiteral("progressFileStatus_0")), QStringLiteral("完成"));
        QCOMPARE(textOf(QStringLiteral("progressFileStatus_1")), QStringLiteral("错误"));
        QVERIFY(m_app->showsText(QStringLiteral("a-2.txt")));
        QVERIFY(!m_app->showsText(QStringLiteral("a.txt")));
        lookInBothThemes(QStringLiteral("progress-failed-file"));
    }

    // Follows the selection down to nothing and back on the options page, then checks that the
    // receive page offers no way to accept an empty choice while declining still works.
    void unselectingEverythingDisablesAccept()
    {
        auto reply = offer({{"f1", "a.txt", "1"}, {"f2", "b.txt", "2"}});
        QVERIFY(m_app->item(QStringLiteral("receiveAcceptButton"))->isEnabled());
        QVERIFY(clickSettled(QStringLiteral("receiveOptionsButton")));
        QVERIFY(m_app->click(QStringLiteral("receiveOptionsCheck0")));
        QVERIFY(m_app->waitUntil([&] { return textOf(QStringLiteral("receiveOptionsState0")).startsWith("已跳过"); }));
        QVERIFY(m_app->click(QStringLiteral("receiveOptionsCheck1")));
        QVERIFY(m_app->waitUntil([&] { return c().read(selectedReceivingFilesProvider).state().isEmpty(); }));
        // Ticking again brings the offered name back; the reset selects all.
        QVERIFY(m_app->click(QStringLiteral("receiveOptionsCheck0")));
        QVERIFY(m_app->waitUntil([&] { return textOf(QStringLiteral("receiveOptionsState0")) == "未更改 - 1 B"; }));
        // Unticks the file again, so that the receive page is entered with nothing selected.
        QVERIFY(m_app->click(QStringLiteral("receiveOptionsCheck0")));
        QVERIFY(clickSettled(QStringLiteral("receiveOptionsBack")));
        QVERIFY(m_app->waitForItem(QStringLiteral("receiveAcceptButton")));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("receiveAcceptButton"))->isEnabled(); }));
        // The result of this click is left unchecked on purpose: the button is disabled, and what
        // counts is that the offer is still unanswered after the short wait.
        m_app->click(QStringLiteral("receiveAcceptButton"));
        QTest::qWait(100);
        QVERIFY(!reply.isFinished());
        QVERIFY(m_app->click(QStringLiteral("receiveDeclineButton")));
        QCOMPARE(await(reply).status, 403);
        QVERIFY(pageGone());
    }

    // Takes the counter and the random action through the dialog, then the reset and a dismissed
    // rename. The four names are chosen for their edge cases: an ending in capitals, an initial
    // capital, a file to skip and a name without an ending.
    void quickActionsRenameTheSelection()
    {
        auto reply = offer({{"f1", "e.TXT", "1"}, {"f2", "B.txt", "2"}, {"f3", "a.txt", "3"}, {"f4", "README", "4"}});
        QVERIFY(clickSettled(QStringLiteral("receiveOptionsButton")));
        QVERIFY(m_app->click(QStringLiteral("receiveOptionsCheck2"))); // a.txt skipped
        QVERIFY(m_app->click(QStringLiteral("receiveOptionsQuickActions")));
        QVERIFY(m_app->waitForItem(QStringLiteral("quickActionsPrefix")));
        QTest::qWait(50);
        m_app->typeText(QStringLiteral("x_"));
        QVERIFY(m_app->click(QStringLiteral("quickActionsSortFirst")));
        QVERIFY(m_app->click(QStringLiteral("quickActionsPadZero")));
        // The example shows a padded number, 04. The real names further down have no zero although
        // padding is on, because three selected files need only one digit.
        QVERIFY(m_app->waitUntil([&] { return textOf(QStringLiteral("quickActionsExample")) == "示例: x_04.jpg"; }));
        // The prefix and the boxes outlive a switch to the random action.
        QVERIFY(m_app->click(QStringLiteral("quickActions_random")));
        QVERIFY(m_app->waitUntil([&] {
            return textOf(QStringLiteral("quickActionsExample")).endsWith(".jpg") &&
                !textOf(QStringLiteral("quickActionsExample")).contains("x_");
        }));
        QVERIFY(m_app->click(QStringLiteral("quickActions_counter")));
        QVERIFY(m_app->waitUntil([&] { return textOf(QStringLiteral("quickActionsExample")) == "示例: x_04.jpg"; }));
        QVERIFY(m_app->click(QStringLiteral("quickActionsConfirm")));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("quickActionsDialog")); }));
        // Three selected files, sorted B.txt, README, e.TXT by character code.
        const QList<SelectedReceivingFile> expected{{"f2", "x_1.txt"}, {"f4", "x_2."}, {"f1", "x_3.txt"}};
        // The order of the list counts too: B (66) comes before R (82) and e (101), so f2, f4 and
        // f1 get 1, 2 and 3. README has no ending and keeps only the dot, "x_2.", and TXT becomes
        // txt.
        QVERIFY(m_app->waitUntil([&] { return c().read(selectedReceivingFilesProvider).state() == expected; }));
        // The rows stay in the order of the offer whatever the sorting: row 0 is still e.TXT,
        // which came third and is now x_3.txt.
        QVERIFY(m_app->waitUntil([&] { return textOf(QStringLiteral("receiveOptionsName0")) == "x_3.txt"; }));
        QCOMPARE(textOf(QStringLiteral("receiveOptionsState2")), QStringLiteral("已跳过 - 1 B"));

        // Random names keep each file's extension; the reset undoes all.
        QVERIFY(m_app->click(QStringLiteral("receiveOptionsQuickActions")));
        QVERIFY(m_app->click(QStringLiteral("quickActions_random")));
        QVERIFY(m_app->click(QStringLiteral("quickActionsConfirm")));
        QVERIFY(m_app->waitUntil([&] { return textOf(QStringLiteral("receiveOptionsName0")) != "x_3.txt"; }));
        // 36 characters are a UUID without braces: 32 hexadecimal digits and 4 hyphens.
        QVERIFY(QRegularExpression("^[0-9a-f-]{36}\\.txt$")
                    .match(textOf(QStringLiteral("receiveOptionsName0")))
                    .hasMatch());
        QVERIFY(m_app->click(QStringLiteral("receiveOptionsReset")));
        // Four and not three: the reset also selects a.txt again, which was skipped at the start.
        QVERIFY(m_app->waitUntil([&] { return c().read(selectedReceivingFilesProvider).state().size() == 4; }));
        QCOMPARE(textOf(QStringLiteral("receiveOptionsName0")), QStringLiteral("e.TXT"));

        // A dismissed rename dialog changes nothing.
        QVERIFY(m_app->click(QStringLiteral("receiveOptionsRename1")));
        QVERIFY(m_app->waitForItem(QStringLiteral("fileNameInputField")));
        QCOMPARE(textOf(QStringLiteral("fileNameInputOriginal")), QStringLiteral("原名：B.txt"));
        m_app->typeText(QStringLiteral("zzz"));
        m_app->pressKey(Qt::Key_Escape);
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("fileNameInputField")); }));
        QTest::qWait(50);
        QCOMPARE(textOf(QStringLiteral("receiveOptionsName1")), QStringLiteral("B.txt"));
        // Escape closed the dialog alone; the options page beneath it did not take the same key
        // press.
        QVERIFY(m_app->item(QStringLiteral("receiveOptionsPage")));

        QVERIFY(clickSettled(QStringLiteral("receiveOptionsBack")));
        QVERIFY(m_app->click(QStringLiteral("receiveDeclineButton")));
        QCOMPARE(await(reply).status, 403);
    }

    // An offer of 1,000 files: the options page makes rows only for the
    // files in view, so that it opens at once (bench/receive measures how
    // fast), and the list still reaches the last file.
    void aLargeOfferListsOnlyTheRowsInView()
    {
        QList<Offered> files;
        for (int i = 0; i < 1000; ++i)
            files.append(
                {QStringLiteral("f%1").arg(i), QStringLiteral("file-%1.bin").arg(i, 4, 10, QLatin1Char('0')), "x"});
        auto reply = offer(files);
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("想要发送给你 1000 个文件。")); }));
        QVERIFY(m_app->waitUntil([&] { return m_app->item(QStringLiteral("receiveAcceptButton"))->isEnabled(); }));
        QVERIFY(clickSettled(QStringLiteral("receiveOptionsButton")));
        QVERIFY(m_app->waitForItem(QStringLiteral("receiveOptionsName0")));
        QCOMPARE(textOf(QStringLiteral("receiveOptionsName0")), QStringLiteral("file-0000.bin"));
        int rows = 0;
        for (QQuickItem *item : m_app->shownItems())
            rows += item->objectName().startsWith(QLatin1String("receiveOptionsRow")) ? 1 : 0;
        // The lower bound matters as well: if the rows were renamed, the count would be 0 and the
        // upper bound alone would pass.
        QVERIFY2(rows > 0 && rows < 100, qPrintable(QString::number(rows)));

        QObject *list = m_app->find(QStringLiteral("receiveOptionsList"));
        QVERIFY(list);
        // Called by name because the list is a QML item without a C++ class to call here.
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        // f0 and f999 come first and last both by number and by character order, so rows 0 and 999
        // hold these files even though the JSON object sorts its keys as text. A middle row would
        // not match its number.
        QVERIFY(m_app->waitUntil([&] { return textOf(QStringLiteral("receiveOptionsName999")) == "file-0999.bin"; }));
        m_app->pressKey(Qt::Key_Escape);
        QVERIFY(settle());
        QVERIFY(m_app->click(QStringLiteral("receiveDeclineButton")));
        QCOMPARE(await(reply).status, 403);
        QVERIFY(pageGone());
    }

    // Escape on the receive page itself counts as declining, so the sender gets 403. An offer of
    // one file also has its own wording, and its list shows the bare name without a number.
    void escapeDeclines()
    {
        auto reply = offer({{"f1", "a.txt", "1"}});
        QVERIFY(m_app->showsText(QStringLiteral("想要发送给你一个文件。")));
        QCOMPARE(textOf(QStringLiteral("receiveFileList")), QStringLiteral("a.txt"));
        m_app->pressKey(Qt::Key_Escape);
        const Reply answer = await(reply);
        QCOMPARE(answer.status, 403);
        QVERIFY(pageGone());
        QVERIFY(!session());
    }

    // An offer that arrives while a sheet or dialog is open comes in front of
    // it: the sheet is hidden (not answered) while the offer page is there,
    // the back action and clicks reach the offer, and the sheet comes back
    // afterwards, still open for whoever opened it.
    void anOfferComesInFrontOfAnOpenDialog_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QVariantMap>("args");
        QTest::addColumn<QString>("shownText"); // what the dialog shows while it is open
        QTest::addColumn<bool>("byEscape");     // else the decline button is clicked
        QTest::newRow("upload sheet") << "PanUploadManagerDialog"
                                      << QVariantMap{{"driveKey", "drive-1"}, {"upload", true}} << "上传管理" << true;
        QTest::newRow("download sheet") << "PanUploadManagerDialog"
                                        << QVariantMap{{"driveKey", "drive-1"}, {"upload", false}} << "下载管理"
                                        << true;
        QTest::newRow("a question waiting for its answer")
            << "ConfirmDialog" << QVariantMap{{"title", "确定吗？"}, {"text", "问题"}} << "问题" << false;
    }
    void anOfferComesInFrontOfAnOpenDialog()
    {
        QFETCH(QString, dialog);
        QFETCH(QVariantMap, args);
        QFETCH(QString, shownText);
        QFETCH(bool, byEscape);
        int dialogId = 0;
        // The future finishes only when the dialog is answered or closed, so it tells a hidden
        // dialog from a closed one. The id is written through the pointer and checked at the end.
        QFuture<QVariant> answered = nav().showDialog(dialog, args, &dialogId);
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(shownText); }));

        auto reply = offer({{"f1", "a.txt", "1"}});
        QVERIFY(m_app->waitUntil([&] { return !m_app->showsText(shownText); }));
        QVERIFY(m_app->showsText(QStringLiteral("想要发送给你一个文件。")));
        if (QByteArray(QTest::currentDataTag()) == "upload sheet")
            test::shootInBothThemes(*m_app, QStringLiteral("offer-over-a-sheet"));
        if (byEscape)
            m_app->pressKey(Qt::Key_Escape);
        else
            QVERIFY(m_app->click(QStringLiteral("receiveDeclineButton")));
        // Waits first, because result() on an unfinished future blocks this thread, and the window
        // could then no longer react.
        QVERIFY(m_app->waitUntil([&] { return reply.isFinished(); }));
        QCOMPARE(reply.result().status, 403);
        QVERIFY(pageGone());
        QVERIFY(!session());

        // The dialog is back, unanswered, and answers for itself again.
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(shownText); }));
        QVERIFY(!answered.isFinished());
        QVERIFY(nav().contains(dialog));
        if (byEscape)
            m_app->pressKey(Qt::Key_Escape);
        else // it closes through its own buttons only
            QVERIFY(m_app->click(QStringLiteral("confirmDialogCancel")));
        QVERIFY(m_app->waitUntil([&] { return answered.isFinished(); }));
        QVERIFY(!nav().contains(dialog));
        QVERIFY(dialogId > 0);
    }

    // A menu open on the page beneath goes when the offer's page comes, so
    // it neither floats over the offer nor takes its back action.
    void anOfferClosesAMenuOfThePageBeneath()
    {
        QVERIFY(m_app->click(QStringLiteral("headerAdd")));
        QObject *menu = nullptr;
        QVERIFY(m_app->waitUntil([&] {
            menu = m_app->find(QStringLiteral("headerMenu"));
            // "opened" turns true once the menu is fully open, so the offer does not meet a menu
            // that is still on its way in.
            return menu && menu->property("opened").toBool();
        }));
        auto reply = offer({{"f1", "a.txt", "1"}});
        QVERIFY(m_app->waitUntil([&] { return !menu->property("visible").toBool(); }));
        // A single press has to decline the offer. If the menu still took the back action, the
        // reply would stay unfinished and the wait below would fail.
        m_app->pressKey(Qt::Key_Escape);
        QVERIFY(m_app->waitUntil([&] { return reply.isFinished(); }));
        QCOMPARE(reply.result().status, 403);
        QVERIFY(pageGone());
    }

    // The sender withdraws the offer while the options page lies on top:
    // that page goes, the receive page tells it and its close drops the session.
    void senderCancelsWhileOptionsAreOpen()
    {
        auto reply = offer({{"f1", "a.txt", "1"}, {"f2", "b.txt", "2"}});
        QVERIFY(clickSettled(QStringLiteral("receiveOptionsButton")));
        QVERIFY(m_app->waitForItem(QStringLiteral("receiveOptionsPage")));
        // Sent as the sender, with neither a session id nor a body, while the offer is still
        // unanswered.
        QCOMPARE(await(send(url(ApiRoute::cancel), {})).status, 200);
        QVERIFY(m_app->waitForItem(QStringLiteral("receiveCanceledText")));
        QVERIFY(settle());
        QVERIFY(!m_app->item(QStringLiteral("receiveOptionsPage")));
        QVERIFY(m_app->showsText(QStringLiteral("发送者取消了请求。")));
        QVERIFY(!m_app->item(QStringLiteral("receiveAcceptButton")));
        // Lets the withdrawn offer's own request finish before the page is closed; its status is
        // not checked here.
        await(reply);
        QVERIFY(m_app->click(QStringLiteral("receiveCloseCanceledButton")));
        QVERIFY(pageGone());
        QVERIFY(!session());
    }

    // A host that moved a known device D here without proof (D silent where
    // it was known) asks under D's name: the clipboard question and the offer
    // page say where it comes from and where D was known. 允许 there proves
    // nothing: the record stays unproven.
    void anUnprovenRecordsQuestionSaysWhereItComesFrom()
    {
        auto &nearby = c().read(nearbyDevicesProvider);
        auto &permissions = c().read(deviceSettingProvider);
        const QString alias = QStringLiteral("书房电脑");
        Device d;
        d.did = QStringLiteral("did-d");
        d.ip = QStringLiteral("127.0.0.2");
        d.version = QStringLiteral("2.0");
        d.port = 9; // nothing answers there: D is silent
        d.fingerprint = QStringLiteral("FP-D");
        d.alias = alias;
        await(nearby.registerDevice(d));
        await(permissions.enableDeviceSyncClipboard(d.did, true));
        // cleanup() does not touch permissions or known devices, so they are undone here, also
        // when a check ends the test early.
        const auto cleanUp = qScopeGuard([&] {
            await(permissions.enableDeviceSyncClipboard(d.did, false));
            await(nearby.removeDevice(d));
        });
        const QJsonObject record{{"did", "did-d"},          {"alias", alias},        {"version", "2.0"},
                                 {"deviceType", "desktop"}, {"fingerprint", "FP-D"}, {"port", 9},
                                 {"protocol", "http"}};
        QCOMPARE(await(send(url(ApiRoute::register_), QJsonDocument(record).toJson())).status, 200);
        QCOMPARE(nearby.getByDid(QStringLiteral("did-d"))->ip, QStringLiteral("127.0.0.1"));
        const QString notice =
            QStringLiteral("注意：此请求来自 127.0.0.1，不是 %1 此前所在的地址 127.0.0.2。").arg(alias);

        auto asked =
            send(url(ApiRoute::requestClipboardSetting),
                 QJsonDocument(QJsonObject{{"alias", alias}, {"did", "did-d"}, {"clipboardEnabled", true}}).toJson());
        QVERIFY(m_app->waitForItem(QStringLiteral("permissionAlertText")));
        QVERIFY2(m_app->waitUntil([&] { return textOf(QStringLiteral("permissionAlertText")).contains(notice); }),
                 qPrintable(textOf(QStringLiteral("permissionAlertText"))));
        lookInBothThemes(QStringLiteral("permission-question-unproven"));
        QVERIFY(m_app->click(QStringLiteral("permissionAlertAllow")));
        const Reply allowed = await(asked);
        QCOMPARE(allowed.status, 200);
        QCOMPARE(QJsonDocument::fromJson(allowed.body).object().value("allowed").toBool(), true);
        QVERIFY(nearby.movedUnproven(*nearby.getByDid(QStringLiteral("did-d"))));

        // Uses send() and not offer(), since the did and the alias have to be those of the moved
        // device and offer() waits for the default name.
        auto offered = send(url(ApiRoute::prepareUpload), offerBody({{"f1", "a.txt", "1"}}, "did-d", alias));
        QVERIFY(m_app->waitForItem(QStringLiteral("receivePage")));
        QVERIFY2(m_app->waitUntil([&] { return textOf(QStringLiteral("receiveSenderNotice")) == notice; }),
                 qPrintable(textOf(QStringLiteral("receiveSenderNotice"))));
        QVERIFY(m_app->item(QStringLiteral("receiveSenderNotice"))->isVisible());
        lookInBothThemes(QStringLiteral("receive-unproven-sender"));
        QVERIFY(clickSettled(QStringLiteral("receiveDeclineButton")));
        QCOMPARE(await(offered).status, 403);
        QVERIFY(pageGone());
    }

    void singleTextMessage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("link");
        QTest::newRow("link") << "https://example.com/path?q=1" << true;
        QTest::newRow("http link") << "http://example.com" << true;
        QTest::newRow("plain") << "晚上七点见" << false;
        // The scheme is recognised whatever its case, while the bare word "https" in the next row
        // is only a message.
        QTest::newRow("capital scheme") << "HTTPS://example.com" << true;
        QTest::newRow("scheme without address") << "https" << false;
    }
    // A single text: the message card with "复制", "打开" only for a link.
    // Opening hands the address to the desktop and accepts nothing.
    void singleTextMessage()
    {
        QFETCH(QString, text);
        QFETCH(bool, link);
        m_urls.opened.clear();
        auto reply = offer({{"t1", "m.txt", text.toUtf8(), text}});
        QVERIFY(m_app->waitUntil([&] { return textOf(QStringLiteral("receiveMessageText")) == text; }));
        QVERIFY(
            m_app->showsText(link ? QStringLiteral("发送给你了一个链接：") : QStringLiteral("发送给你了一条消息：")));
        QVERIFY(m_app->item(QStringLiteral("receiveCopyButton")));
        // One check for both directions: the open button has to be there for a link and must be
        // missing for plain text.
        QCOMPARE(m_app->item(QStringLiteral("receiveOpenButton")) != nullptr, link);
        QVERIFY(!m_app->item(QStringLiteral("receiveOptionsButton")));
        QVERIFY(!m_app->item(QStringLiteral("receiveAcceptButton")));
        if (!link) {
            QVERIFY(m_app->click(QStringLiteral("receiveCloseMessageButton")));
            QCOMPARE(await(reply).status, 204);
            QVERIFY(pageGone());
            return;
        }
        screenshot(QStringLiteral("receive-link"));
        QVERIFY(m_app->click(QStringLiteral("receiveOpenButton")));
        // Opening or closing a message answers 204 and hands out no tokens; copying it, tested
        // below, accepts the text with 200.
        QCOMPARE(await(reply).status, 204);
        // Compared as QUrl, which writes the scheme in lower case, so the row with "HTTPS" matches
        // as well and reaches the handler set for "https".
        QCOMPARE(m_urls.opened, (QList<QUrl>{QUrl(text)}));
        QVERIFY(pageGone());
    }

    // Copying is the one way of the message card that accepts: the sender gets a token for the
    // text, the clipboard holds it at once without an upload, and the progress page follows.
    void copyAcceptsTheText()
    {
        QSignalSpy pushed(&nav(), &Navigator::pushed);
        const QString text = QStringLiteral("取件码 4711");
        auto reply = offer({{"t1", "m.txt", text.toUtf8(), text}});
        QVERIFY(m_app->waitUntil([&] { return textOf(QStringLiteral("receiveMessageText")) == text; }));
        pushed.clear();
        QVERIFY(m_app->click(QStringLiteral("receiveCopyButton")));
        const Reply answer = await(reply);
        QCOMPARE(answer.status, 200);
        QCOMPARE(QJsonDocument::fromJson(answer.body).object().value("files").toObject().keys(), QStringList{"t1"});
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("已复制到剪贴板")); }));
        QVERIFY(m_app->waitUntil([&] { return !pushed.isEmpty(); }));
        QCOMPARE(pushed.first().at(1).toString(), QStringLiteral("ProgressPage"));
    }

    // A message on a window under 600 high drops the device picture and
    // shrinks the name; an offer of files never does.
    void compactLayoutOnALowWindow()
    {
        const QSize size = m_app->window()->size();
        // One pixel below the limit of 600, the tallest window that still gets the compact layout.
        m_app->window()->resize(size.width(), 599);
        QVERIFY(m_app->waitUntil([&] { return m_app->window()->height() == 599; }));
        auto text = offer({{"t1", "m.txt", "hi", QStringLiteral("hi")}});
        QVERIFY(m_app->waitUntil([&] { return textOf(QStringLiteral("receiveMessageText")) == "hi"; }));
        QVERIFY(!m_app->item(QStringLiteral("receiveDeviceIcon")));
        QCOMPARE(m_app->item(QStringLiteral("receiveSenderAlias"))->property("font").value<QFont>().pixelSize(), 32);
        QVERIFY(m_app->click(QStringLiteral("receiveCloseMessageButton")));
        QCOMPARE(await(text).status, 204);
        QVERIFY(pageGone());

        // The window is still 599 high here, so the picture and the name at 48 pixels instead of
        // 32 come from the kind of offer and not from the size.
        auto files = offer({{"f1", "a.txt", "1"}, {"f2", "b.txt", "2"}});
        QVERIFY(m_app->item(QStringLiteral("receiveDeviceIcon")));
        QCOMPARE(m_app->item(QStringLiteral("receiveSenderAlias"))->property("font").value<QFont>().pixelSize(), 48);
        QVERIFY(m_app->click(QStringLiteral("receiveDeclineButton")));
        QCOMPARE(await(files).status, 403);
        // The tests share one window, so the next ones need its former size back.
        m_app->window()->resize(size);
    }

    // Quick-save takes a file offer at once: no receive page, straight to
    // the progress page of the session.
    void quickSaveGoesStraightToProgress()
    {
        c().read(settingsProvider).setQuickSave(true);
        QSignalSpy pushed(&nav(), &Navigator::pushed);
        // Sent directly, because offer() would wait for a receive page that does not come with
        // quick-save on.
        auto reply = send(url(ApiRoute::prepareUpload), offerBody({{"f1", "a.txt", "1"}}));
        const Reply answer = await(reply);
        // Switched off before the first check, since a failed check leaves the test at once and
        // the next tests need offers that ask.
        c().read(settingsProvider).setQuickSave(false);
        QCOMPARE(answer.status, 200);
        const QString sessionId = QJsonDocument::fromJson(answer.body).object().value("sessionId").toString();
        QVERIFY(m_app->waitUntil([&] { return !pushed.isEmpty(); }));
        // Exactly one push shows that no receive page came in between, not even for a moment.
        QCOMPARE(pushed.size(), 1);
        QCOMPARE(pushed.first().at(1).toString(), QStringLiteral("ProgressPage"));
        QCOMPARE(pushed.first().at(3).toMap(),
                 (QVariantMap{{"showAppBar", false}, {"closeSessionOnClose", true}, {"sessionId", sessionId}}));
    }

    // The receive page, its options page and their dialogs in both themes:
    // icons from the icon font, check boxes of a size to hit that stand out.
    void receiveScreensLookRight()
    {
        auto reply = offer({{"f1", "a.txt", "1"}, {"f2", "photo.JPG", "22"}});
        lookInBothThemes(QStringLiteral("receive-files"));
        QVERIFY(clickSettled(QStringLiteral("receiveOptionsButton")));
        QVERIFY(m_app->click(QStringLiteral("receiveOptionsCheck0")));
        lookInBothThemes(QStringLiteral("receive-options"));
        QVERIFY(m_app->click(QStringLiteral("receiveOptionsQuickActions")));
        QVERIFY(m_app->waitForItem(QStringLiteral("quickActionsPadZero")));
        lookInBothThemes(QStringLiteral("quick-actions"));
        m_app->pressKey(Qt::Key_Escape);
        QVERIFY(m_app->click(QStringLiteral("receiveOptionsRename1")));
        lookInBothThemes(QStringLiteral("file-name"));
        // Three presses walk back one level each: the first closes the rename dialog, the second
        // leaves the options page, the third declines the offer. The pauses let each level go
        // before the next key, and the reply awaited at the end comes only after the last press.
        m_app->pressKey(Qt::Key_Escape);
        QTest::qWait(100);
        m_app->pressKey(Qt::Key_Escape);
        QTest::qWait(100);
        m_app->pressKey(Qt::Key_Escape);
        await(reply);
    }
};

// Makes a full application object, which the window, the clipboard and the key presses need; a
// main without a GUI would not do here.
QTEST_MAIN(ReceiveScreensTest)
#include "tst_receive_screens.moc"
