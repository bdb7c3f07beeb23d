// The window as a whole: the snack bar, the animation switch, the themed
// right-click menu and Qt's own texts, on the real root view offscreen.

#include "core/navigation/navigator.h"
#include "core/navigation/snack_bar_notifier.h"
#include "core/settings/persistence_service.h"
#include "core/settings/settings_notifier.h"
#include "core/shell/app_theme.h"
#include "core/shell/animation_clock.h"
#include "core/shell/platform_flags.h"
#include "app/startup/application_icon.h"
#include "app/startup/post_init.h"
#include "core/state/container.h"
#include "nearby/server/server_notifier.h"
#include "support/qml_app.h"

#include <QCoreApplication>
#include <QLocale>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTcpServer>
#include <QTest>

using namespace kvr;

// Tests the window as a user meets it, on one running application shared by all tests: messages
// from a failed server start, transitions and theme fades, the header menu, Qt's own texts and the
// window icon. Settings are changed through their notifiers and the effect is then read from the
// live QML items, found by object name. Theme and animation settings outlast a test, so their
// order matters. cleanup() returns to the root page and lets the page stack come to rest, and
// themeFadeSteps() measures a theme change by its in-between colours.
class WindowLookTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_app = std::make_unique<test::QmlApp>();
        QVERIFY(m_app->window());
    }
    void cleanupTestCase() { m_app.reset(); }
    void cleanup()
    {
        nav().popToRoot();
        // The pop may itself start a transition, so the wait comes after it. A stack still busy
        // here would spoil the next test's checks, which read busy right after a push.
        QObject *stack = m_app->find(QStringLiteral("pageStack"));
        QVERIFY(m_app->waitUntil([&] { return !stack->property("busy").toBool(); }));
    }

    // A port another program holds: the window says so in the snack bar,
    // which the user can close; a second message replaces the first.
    void serverThatCannotStartIsShownInTheSnackBar()
    {
        // Keeps the port taken for as long as it lives, which is to the end of the test. Port 0
        // lets the system pick a free one, so no fixed number can clash with another program.
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::Any, 0));
        const int port = holder.serverPort();
        m_app->container().read(settingsProvider).setPort(port);
        // No message may be showing yet, or the one found later could be an older one.
        QVERIFY(!m_app->item(QStringLiteral("snackBar")));

        QString reported;
        // The callback writes to a local variable, so the test waits here until the error has come
        // in. The port must already be in the settings at this point, as it is the start that runs
        // into it.
        postInit(m_app->container(), [&](const QString &error) { reported = error; });
        QVERIFY(m_app->waitUntil([&] { return !reported.isEmpty(); }, 10000));
        // The server state stays empty after the failed start, and the snack bar shows the very
        // text that was reported.
        QVERIFY(!m_app->container().read(serverProvider).state());
        QVERIFY(m_app->waitForItem(QStringLiteral("snackBarText")));
        QCOMPARE(m_app->item(QStringLiteral("snackBarText"))->property("text").toString(), reported);

        auto &snackBar = m_app->container().read(snackBarProvider);
        snackBar.showSnackBar(QStringLiteral("第二条"));
        // Read without waiting: the new text must take the old one's place at once, in the same
        // item, and not queue behind it.
        QCOMPARE(m_app->item(QStringLiteral("snackBarText"))->property("text").toString(), QStringLiteral("第二条"));
        QVERIFY(!m_app->showsText(reported));

        QVERIFY(m_app->click(QStringLiteral("snackBarClose")));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("snackBar")); }));
    }

    // Animations follow the user's switch and the window's sleep; off, a
    // pushed page is there at once and the theme changes without a fade.
    void animationSwitchStopsTransitionsAndFades()
    {
        auto &settings = m_app->container().read(settingsProvider);
        auto &animations = m_app->container().read(animationProvider);
        auto &sleep = m_app->container().read(sleepProvider);
        QObject *stack = m_app->find(QStringLiteral("pageStack"));
        QVERIFY(stack);
        // The starting point is checked first, since the later steps prove nothing if animations
        // were already off.
        QVERIFY(animations.state());
        QVERIFY(animationClockRunning());

        nav().pushPage(QStringLiteral("LanguagePage"), {});
        // busy straight after the push means that a transition is running. It must finish before
        // the fade is measured.
        QVERIFY(stack->property("busy").toBool());
        QVERIFY(m_app->waitUntil([&] { return !stack->property("busy").toBool(); }));
        // Goes from light to dark. Being above 0 also rules out the -1 that stands for a theme
        // never reached.
        QVERIFY(themeFadeSteps(settings, true) > 0);

        // The user's switch is still on here, so it is sleep alone that stops the clock, and
        // waking starts it again.
        sleep.set(true);
        QVERIFY(!animations.state());
        QVERIFY(!animationClockRunning());
        sleep.set(false);
        QVERIFY(animations.state());

        settings.setEnableAnimations(false);
        QVERIFY(!animations.state());
        QVERIFY(!animationClockRunning());
        // Takes off the page pushed at the start; with animations off the stack is never busy,
        // neither for the pop nor for the push.
        nav().pop();
        QVERIFY(!stack->property("busy").toBool());
        nav().pushPage(QStringLiteral("LanguagePage"), {});
        QVERIFY(!stack->property("busy").toBool());
        // Returns from dark to light, which the fade before made possible. Exactly 0 means that
        // the new theme was reached with no colour in between.
        QCOMPARE(themeFadeSteps(settings, false), 0);
        // Turned on again for the tests that follow, which share these settings.
        settings.setEnableAnimations(true);
        QVERIFY(animationClockRunning());
    }

    // The right-click menu draws on the page background in its text colour;
    // the hovered entry is that colour at 20 %.
    void contextMenuTakesTheTheme()
    {
        m_app->container().read(settingsProvider).setTheme(ThemeMode::dark);
        QObject *theme = m_app->engine().singletonInstance<QObject *>(qmlTypeId("Qinghedu", 1, 0, "Theme"));
        // Waits for the end of the fade, as the menu's colours are compared with the final
        // background below.
        QVERIFY(m_app->waitUntil([&] { return theme->property("bg").value<QColor>() == QColor(0xFF222831); }));

        QVERIFY(m_app->click(QStringLiteral("headerAdd")));
        QQuickItem *entry = m_app->waitForItem(QStringLiteral("headerMenu_manualConnect"));
        QVERIFY(entry);
        auto *menu = qobject_cast<QObject *>(m_app->find(QStringLiteral("headerMenu")));
        QVERIFY(menu);
        auto *background = menu->property("background").value<QQuickItem *>();
        QCOMPARE(background->property("color").value<QColor>(), QColor(0xFF222831));
        QCOMPARE(background->property("radius").toInt(), 8);

        // The entry's middle is turned into scene coordinates, because the mouse event is given in
        // window coordinates and the entry's own start at its corner.
        const QPoint centre = entry->mapToScene(QPointF(entry->width() / 2, entry->height() / 2)).toPoint();
        QTest::mouseMove(m_app->window(), centre);
        auto *hovered = entry->property("background").value<QQuickItem *>();
        // An entry that is not hovered has a fully transparent background, so any alpha above 0
        // shows that the hover has arrived.
        QVERIFY(m_app->waitUntil([&] { return hovered->property("color").value<QColor>().alpha() > 0; }));
        const QColor hover = hovered->property("color").value<QColor>();
        // rgb() leaves the alpha out, so the colour and the strength are checked apart: white
        // here, then 20 %, which is 51 of 255.
        QCOMPARE(hover.rgb(), QColor(Qt::white).rgb());
        QCOMPARE(hover.alphaF(), 0.2f);
        m_app->pressKey(Qt::Key_Escape);
    }

    // Qt's own dialogs and buttons speak simplified Chinese.
    void toolkitTextsAreChinese()
    {
        QCOMPARE(QLocale().language(), QLocale::Chinese);
        QCOMPARE(QLocale().territory(), QLocale::China);
        // Looks the text up in the context Qt uses for its standard buttons, so it fails if Qt's
        // own translation is not installed in the application.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));

        // Qt Quick's own file dialog, whose texts Qt's catalogue lacks.
        QQmlComponent component(&m_app->engine());
        // A FileDialog is not an Item and cannot be placed in the window itself. The Item around
        // it can, and its alias gives the test access to the dialog. The name filter is there so
        // that the dialog has a filter label to show.
        component.setData(
            "import QtQuick\nimport QtQuick.Dialogs\n"
            "Item { property alias dialog: files\n FileDialog { id: files; nameFilters: [\"文本 (*.txt)\"] } }",
            QUrl());
        std::unique_ptr<QObject> holder(component.createWithInitialProperties(
            {{QStringLiteral("parent"), QVariant::fromValue(m_app->window()->contentItem())}}));
        QVERIFY2(holder, qPrintable(component.errorString()));
        QObject *dialog = holder->property("dialog").value<QObject *>();
        // Called by name, as the test knows the dialog only as a QObject.
        QMetaObject::invokeMethod(dialog, "open");
        QVERIFY2(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("筛选")); }),
                 qPrintable(m_app->visibleTexts().join(u'|')));
        QVERIFY(!m_app->showsText(QStringLiteral("Filter")));
        QMetaObject::invokeMethod(dialog, "close");
    }

    // The window's icon is the logo at its full size, and smaller when asked.
    void windowIconIsTheLogo()
    {
        const QIcon icon = applicationIcon();
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(512, 512)});
        const QImage logo = QImage(QStringLiteral(":/assets/img/logo-512.png")).convertToFormat(QImage::Format_ARGB32);
        // Both images are brought to one pixel format first, so that only the picture is compared
        // and not the way it is stored.
        QCOMPARE(icon.pixmap(QSize(512, 512), 1.0).toImage().convertToFormat(QImage::Format_ARGB32), logo);
        // Asked for 1024, the icon still gives 512: it is scaled down but never up. The ratio of
        // 1.0 keeps these sizes in real pixels on any screen.
        QCOMPARE(icon.pixmap(QSize(1024, 1024), 1.0).size(), QSize(512, 512));
        const QImage small = icon.pixmap(QSize(64, 64), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(small.size(), QSize(64, 64));
        // One pixel in the middle is compared with a smooth scaling of the logo, so the small icon
        // must be the logo and not merely an image of the right size.
        QCOMPARE(small.pixelColor(32, 32),
                 logo.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation).pixelColor(32, 32));
    }

private:
    Navigator &nav() { return m_app->container().read(navigatorProvider); }

    // Switches the theme and counts the colours between the two themes shown
    // on the way; -1 when the new theme was not reached.
    int themeFadeSteps(SettingsNotifier &settings, bool toDark)
    {
        auto *theme = m_app->engine().singletonInstance<AppTheme *>(qmlTypeId("Qinghedu", 1, 0, "Theme"));
        const QColor target = toDark ? QColor(0xFF222831) : QColor(Qt::white);
        int between = 0;
        // The handler counts through references to local variables, so it is disconnected before
        // the method returns; a later theme change would otherwise write to variables that no
        // longer exist.
        const auto watch = connect(theme, &AppTheme::changed, this, [&] {
            const QColor c = theme->bg();
            if (c != QColor(0xFF222831) && c != QColor(Qt::white))
                ++between;
        });
        settings.setTheme(toDark ? ThemeMode::dark : ThemeMode::light);
        // The event loop has to run for the fade to advance, and the handler does its counting
        // during this wait of up to two seconds.
        const bool reached = m_app->waitUntil([&] { return theme->bg() == target; }, 2000);
        disconnect(watch);
        return reached ? between : -1;
    }

    std::unique_ptr<test::QmlApp> m_app;
};

// Needs a full GUI application, for the window as well as for the icon's pixmaps.
QTEST_MAIN(WindowLookTest)
#include "tst_window_look.moc"
