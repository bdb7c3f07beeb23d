// The shared dialogs and the common views, offscreen.

#include "core/navigation/navigator.h"
#include "core/settings/settings_notifier.h"
#include "core/shell/desktop_files_service.h"
#include "core/state/container.h"
#include "support/await_future.h"
#include "support/qml_app.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

using namespace kvr;

// Drives the shared dialogs and small QML views inside one running application that all tests use.
// Dialogs are opened through the navigator, or by a report from the DesktopFiles singleton, then
// worked by object name with clicks and keys, and their answers are awaited. Views without a page
// of their own are built from QML snippets by create() and placed over the window's content. The
// theme, window size and clipboard are shared between tests, so a test sets what it depends on,
// and cleanup() empties the navigator after each one.
class SharedViewsTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before the tests. If the window is missing, Qt Test runs none of them, so they
    // can use m_app and its window without checking again.
    void initTestCase()
    {
        m_app = std::make_unique<test::QmlApp>();
        QVERIFY(m_app->window());
    }
    // Ends the QML engine and its window while Qt's application object still exists, rather than
    // leaving that to the destruction of the test object.
    void cleanupTestCase() { m_app.reset(); }
    // Runs after a failed test too, so a dialog left open does not cover the next test's items.
    void cleanup() { m_app->container().read(navigatorProvider).popToRoot(); }

    // The desktop's refusal to open a file is told with the path unchanged.
    void cannotOpenFileNamesThePathAsItIs()
    {
        // The spaces, double quotes and corner brackets would show up any escaping, trimming or
        // shortening of the path on its way to the dialog.
        const QString path = QStringLiteral("/home/u/a \"b\" 「c」.txt");
        auto *files = singleton<DesktopFilesService>("DesktopFiles");
        QVERIFY(files);
        // The signal is sent by hand on the instance that QML listens to, so no file has to be
        // opened. The other three arguments are empty and the dialog must appear all the same.
        emit files->cannotOpenFile(path, QString(), QString(), QString());
        QVERIFY(m_app->waitForItem(QStringLiteral("cannotOpenFileText")));
        QVERIFY(m_app->showsText(QStringLiteral("无法打开文件")));
        QCOMPARE(m_app->item(QStringLiteral("cannotOpenFileText"))->property("text").toString(),
                 QStringLiteral("无法打开 \"") + path + QStringLiteral("\"。这个文件是否已被移动、重命名或删除？"));
        QVERIFY(m_app->click(QStringLiteral("cannotOpenFileClose")));
        // The dialog counts as closed when the navigator is back at depth 0, which may come a
        // little after the click, hence the wait.
        QVERIFY(m_app->waitUntil([&] { return m_app->container().read(navigatorProvider).depth() == 0; }));
    }

    void refusedFileDialogShowsNoPermission()
    {
        auto *files = singleton<DesktopFilesService>("DesktopFiles");
        files->reportDialogFailure(QStringLiteral("files"), QStringLiteral("portal refused"));
        QVERIFY(m_app->waitForItem(QStringLiteral("noPermissionText")));
        QVERIFY(m_app->showsText(QStringLiteral("没有权限")));
        QVERIFY(m_app->showsText(QStringLiteral("您尚未授予必要的权限。请在设置中授予权限。")));
        QVERIFY(m_app->showsText(QStringLiteral("关闭")));
        // Escape has to close the dialog as well; the close button is only checked for its text
        // here.
        m_app->pressKey(Qt::Key_Escape);
        QVERIFY(m_app->waitUntil([&] { return m_app->container().read(navigatorProvider).depth() == 0; }));
    }

    void errorDialogShowsItsMessage()
    {
        auto answer = nav().showDialog(QStringLiteral("ErrorDialog"),
                                       {{QStringLiteral("errorMessage"), QStringLiteral("连接被拒绝 (111)")}});
        QVERIFY(m_app->waitForItem(QStringLiteral("errorDialogText")));
        QVERIFY(m_app->showsText(QStringLiteral("错误")));
        QCOMPARE(m_app->item(QStringLiteral("errorDialogText"))->property("text").toString(),
                 QStringLiteral("连接被拒绝 (111)"));
        QVERIFY(m_app->click(QStringLiteral("errorDialogClose")));
        // The answer arrives only after the dialog closes, so it is awaited after the click.
        // Closing gives an invalid QVariant, meaning no answer.
        QVERIFY(!test::await(answer).isValid());
    }

    // Confirming an empty field answers the empty text; cancelling answers nothing.
    void messageInputAnswersItsText()
    {
        auto empty = nav().showDialog(QStringLiteral("MessageInputDialog"));
        QVERIFY(m_app->waitForItem(QStringLiteral("messageInputField")));
        QVERIFY(m_app->showsText(QStringLiteral("发送文本文件")));
        QVERIFY(m_app->click(QStringLiteral("messageInputConfirm")));
        const QVariant emptyAnswer = test::await(empty);
        // Validity is checked before the text because an invalid QVariant also converts to an
        // empty string; the text alone could not tell a confirmed empty field from a cancelled
        // dialog.
        QVERIFY(emptyAnswer.isValid());
        QCOMPARE(emptyAnswer.toString(), QString());

        auto edited =
            nav().showDialog(QStringLiteral("MessageInputDialog"), {{QStringLiteral("text"), QStringLiteral("你好")}});
        QVERIFY(m_app->click(QStringLiteral("messageInputField")));
        // The click gives the field focus but may put the cursor anywhere in the text. End moves
        // it behind 你好, so typing abc gives 你好abc.
        m_app->pressKey(Qt::Key_End);
        m_app->typeText(QStringLiteral("abc"));
        QVERIFY(m_app->click(QStringLiteral("messageInputConfirm")));
        QCOMPARE(test::await(edited).toString(), QStringLiteral("你好abc"));

        auto cancelled =
            nav().showDialog(QStringLiteral("MessageInputDialog"), {{QStringLiteral("text"), QStringLiteral("x")}});
        QVERIFY(m_app->click(QStringLiteral("messageInputCancel")));
        // The field held x when it was cancelled, and that text must not come back as the answer.
        QVERIFY(!test::await(cancelled).isValid());
    }

    void notAvailableListsThePlatforms()
    {
        nav().showDialog(QStringLiteral("NotAvailableOnPlatformDialog"),
                         {{QStringLiteral("platforms"), QStringList()}});
        QVERIFY(m_app->waitForItem(QStringLiteral("notAvailableHeading")));
        QVERIFY(m_app->showsText(QStringLiteral("此功能只在以下平台可用：")));
        // With no platforms the heading stands alone. The visible texts are joined into one string
        // so that a single search finds a list entry in any of them.
        QVERIFY(!m_app->visibleTexts().join(QLatin1Char('|')).contains(QStringLiteral("- ")));
        QVERIFY(m_app->click(QStringLiteral("notAvailableClose")));
        QVERIFY(m_app->waitUntil([&] { return nav().depth() == 0; }));

        // This second dialog is left open at the end; cleanup() takes it down.
        nav().showDialog(
            QStringLiteral("NotAvailableOnPlatformDialog"),
            {{QStringLiteral("platforms"), QStringList{QStringLiteral("Windows"), QStringLiteral("macOS")}}});
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("- Windows")); }));
        QVERIFY(m_app->showsText(QStringLiteral("- macOS")));
    }

    void listTileColourFollowsTheTheme()
    {
        auto &settings = m_app->container().read(settingsProvider);
        settings.setTheme(ThemeMode::light);
        // create() hands over ownership, so the unique_ptr deletes the tile and takes it out of
        // the window when the test ends.
        std::unique_ptr<QObject> tile(create("CustomListTile {}"));
        QCOMPARE(tile->property("rowColor").value<QColor>(), QColor(0xf1, 0xf1, 0xf1));
        settings.setTheme(ThemeMode::dark);
        // The dark colour is awaited, since a theme change can fade through other colours first.
        QVERIFY(
            m_app->waitUntil([&] { return tile->property("rowColor").value<QColor>() == QColor(0x18, 0x18, 0x18); }));
        // Made while the theme is dark, so a tile that ignored its own colour would show #181818
        // instead.
        std::unique_ptr<QObject> coloured(create("CustomListTile { backgroundColor: \"#c9c9c9\" }"));
        QCOMPARE(coloured->property("rowColor").value<QColor>(), QColor(0xc9, 0xc9, 0xc9));
        // Puts the light theme back for the tests that follow in the same application.
        settings.setTheme(ThemeMode::light);
    }

    // The rows 699 and 700 fix the exact end of the mobile range. A width of 750 is neither mobile
    // nor desktop, and 800 is desktop while still counting as tablet or desktop, so those two
    // flags overlap.
    void widthClasses_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("mobile");
        QTest::addColumn<bool>("tabletOrDesktop");
        QTest::addColumn<bool>("desktop");
        QTest::newRow("699") << 699 << true << false << false;
        QTest::newRow("700") << 700 << false << true << false;
        QTest::newRow("750") << 750 << false << true << false;
        QTest::newRow("800") << 800 << false << true << true;
    }
    void widthClasses()
    {
        QFETCH(int, width);
        QFETCH(bool, mobile);
        QFETCH(bool, tabletOrDesktop);
        QFETCH(bool, desktop);
        std::unique_ptr<QObject> sizing(create("ResponsiveBuilder {}"));
        // Lowered first so that the window's own minimum cannot hold it wider than the row asks.
        m_app->window()->setMinimumWidth(100);
        m_app->window()->resize(width, 700);
        // The flags are read only once the view has seen the new width; before that they may still
        // describe the old one.
        QVERIFY(m_app->waitUntil([&] { return sizing->property("windowWidth").toInt() == width; }));
        QCOMPARE(sizing->property("isMobile").toBool(), mobile);
        QCOMPARE(sizing->property("isTabletOrDesktop").toBool(), tabletOrDesktop);
        QCOMPARE(sizing->property("isDesktop").toBool(), desktop);
        m_app->window()->resize(1000, 700);
    }

    void copyableTextCopiesItsValueOnly()
    {
        std::unique_ptr<QObject> none(create("CopyableText { objectName: \"copyNone\"; name: \"IP\" }"));
        QCOMPARE(none->property("text").toString(), QStringLiteral("-"));
        // A known text goes on the clipboard first, so a click that wrongly copied the "-"
        // placeholder, or an empty value, would be noticed.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QVERIFY(m_app->click(QStringLiteral("copyNone")));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

        // The first view still exists and sits at the top, so y: 40 moves this one down to keep
        // the click from landing on the wrong view. The prefix is shown but must not be copied.
        std::unique_ptr<QObject> text(create(
            "CopyableText { objectName: \"copyIp\"; y: 40; prefix: \"地址：\"; name: \"IP\"; value: \"10.0.0.2\" }"));
        QCOMPARE(text->property("text").toString(), QStringLiteral("地址：10.0.0.2"));
        QVERIFY(m_app->click(QStringLiteral("copyIp")));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("10.0.0.2"));
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("Copied IP to clipboard!")); }));
    }

    void slideshowAdvancesOnlyWithTwoChildrenWhileRunning()
    {
        std::unique_ptr<QObject> single(
            create("OpacitySlideshow { interval: 50; fadeDuration: 20; Text { text: \"一\" } }"));
        // Four intervals of 50 ms pass, enough for a change if a single child could cause one.
        QTest::qWait(200);
        QCOMPARE(single->property("currentIndex").toInt(), 0);
        QCOMPARE(single->property("currentOpacity").toReal(), 1.0);

        std::unique_ptr<QObject> two(create("OpacitySlideshow { interval: 100; fadeDuration: 30; running: false; Text "
                                            "{ text: \"一\" } Text { text: \"二\" } }"));
        QTest::qWait(250);
        QCOMPARE(two->property("currentIndex").toInt(), 0);
        two->setProperty("running", true);
        // Index 1 and then 0 again: after the last child the show goes round to the first.
        QVERIFY(m_app->waitUntil([&] { return two->property("currentIndex").toInt() == 1; }, 1000));
        QVERIFY(m_app->waitUntil([&] { return two->property("currentIndex").toInt() == 0; }, 1000));
        two->setProperty("running", false);
        // Read after stopping, as either child may be showing by then; three more intervals of 100
        // ms must not change it.
        const int stopped = two->property("currentIndex").toInt();
        QTest::qWait(300);
        QCOMPARE(two->property("currentIndex").toInt(), stopped);
    }

    void rotationKeepsItsAngleWhenStopped()
    {
        std::unique_ptr<QObject> spinner(
            create("RotatingWidget { spinning: true; Rectangle { width: 10; height: 10 } }"));
        QVERIFY(qAbs(spinner->property("anglePerTick").toReal() - 0.20724) < 1e-9);
        // Half a unit is more than two ticks' worth (2 × 0.20724 = 0.41448), so the wait sees
        // lasting movement and not a single step.
        QVERIFY(m_app->waitUntil([&] { return spinner->property("angle").toReal() > 0.5; }, 2000));
        spinner->setProperty("spinning", false);
        // The angle is taken after the stop and compared 150 ms later, so it must neither run on
        // nor jump back to its start.
        const qreal angle = spinner->property("angle").toReal();
        QTest::qWait(150);
        QCOMPARE(spinner->property("angle").toReal(), angle);
        QVERIFY(angle < 6.28);
    }

private:
    Navigator &nav() { return m_app->container().read(navigatorProvider); }

    // Finds the QML singleton by its registered name and returns the engine's own instance, the
    // same one the QML code uses. The engine keeps ownership, and the result is null when the
    // object is not a T.
    template <class T>
    T *singleton(const char *name)
    {
        const int id = qmlTypeId("Qinghedu", 1, 0, name);
        return m_app->engine().singletonInstance<T *>(id);
    }

    // A view of the module, placed in the window.
    QObject *create(const QByteArray &body)
    {
        QQmlComponent component(&m_app->engine());
        component.setData("import QtQuick\nimport Qinghedu\n" + body, QUrl());
        QObject *object = component.create();
        if (!object) {
            qWarning() << component.errorString();
            return nullptr;
        }
        if (auto *item = qobject_cast<QQuickItem *>(object)) {
            // This sets only the visual parent, which shows the item but does not own it. The high
            // z lifts it over the page so that clicks reach it.
            item->setParentItem(m_app->window()->contentItem());
            item->setZ(500);
        }
        return object;
    }

    std::unique_ptr<test::QmlApp> m_app;
};

QTEST_MAIN(SharedViewsTest)
#include "tst_shared_views.moc"
