// Every page and dialog that opens on its own, in the light and the dark
// theme, on the real root view: icons come from the icon font (no symbol
// characters stand in for them), check boxes and radio buttons are of a
// size to hit and stand out from what is behind them. With
// KVR_SCREENSHOT_DIR set, each is saved in both themes for a look by eye
// (the pages that need a transfer are shot by the receive, send and
// progress tests).

#include "core/navigation/navigator.h"
#include "core/settings/settings_notifier.h"
#include "core/shell/icon_glyphs.h"
#include "support/qml_app.h"
#include "support/screen_look.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QQmlComponent>
#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

using namespace kvr;

// One application on the real root view serves all the rows. A test opens a tab, page or dialog
// and lets it come to rest, then test::lookProblems judges it in each theme, and cleanup() returns
// to the root. The theme is shared as well, so the tests set it back to light when they are done.
class PageLookTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::QmlApp> m_app;
    // The folder the file picker shows: a subfolder and a few files.
    QTemporaryDir m_pickFolder;
    Navigator &nav() { return m_app->container().read(navigatorProvider); }
    // Called after each push or pop. A QVERIFY in a helper records the failure but returns from
    // the helper alone, so the calling test goes on; the same holds for lookInBothThemes().
    void settle()
    {
        QObject *stack = m_app->find(QStringLiteral("pageStack"));
        QVERIFY(m_app->waitUntil([&] { return !stack->property("busy").toBool(); }));
        // A further pause after the stack reports that it is idle, so that what still moves or
        // loads on the page can finish before the look.
        QTest::qWait(250);
    }
    void lookInBothThemes(const QString &name)
    {
        auto &settings = m_app->container().read(settingsProvider);
        for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
            settings.setTheme(mode);
            // The new colours need some time to be drawn; looking at once could judge the previous
            // theme.
            QTest::qWait(350);
            const QStringList problems = test::lookProblems(*m_app);
            // One data row covers two themes, so the message has to name the page and the theme.
            QVERIFY2(problems.isEmpty(),
                     qPrintable(name +
                                (mode == ThemeMode::dark ? QStringLiteral(" (dark): ") : QStringLiteral(" (light): ")) +
                                problems.join(QStringLiteral("; "))));
        }
        // Light again before the pictures are taken and the next row begins.
        settings.setTheme(ThemeMode::light);
        test::shootInBothThemes(*m_app, name);
    }

private slots:
    void initTestCase()
    {
        m_app = std::make_unique<test::QmlApp>();
        // The first page must be there before a test clicks or pushes something. If this fails, Qt
        // Test runs none of the tests.
        QVERIFY(m_app->waitForItem(QStringLiteral("pcHomePage")));
        QVERIFY(QDir(m_pickFolder.path()).mkdir(QStringLiteral("照片")));
        // The names go through fromUtf8 because two of them are Chinese. The single byte written
        // just makes the files real and not empty.
        for (const char *name : {"报告.pdf", "会议记录.txt", "notes.md"}) {
            QFile file(m_pickFolder.filePath(QString::fromUtf8(name)));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("x") == 1);
        }
    }
    void cleanupTestCase() { m_app.reset(); }
    void cleanup()
    {
        // The pop has its own transition, and settle() waits for its end, so the next row does not
        // start on a busy stack.
        nav().popToRoot();
        settle();
    }

    // The icon font is installed, and every icon name draws its glyph of the
    // icons' face the library holds; an unknown name draws nothing.
    void everyIconNameHasAGlyph()
    {
        QVERIFY(QFontDatabase::families().contains(QStringLiteral("Material Icons")));
        QVERIFY(QFontDatabase::families().contains(QStringLiteral("Qinghedu Icons")));
        QQmlComponent component(&m_app->engine());
        // One icon is made and reused for all the names, so this also shows that its text follows
        // each change of name.
        component.setData("import Qinghedu\nAppIcon {}", QUrl());
        std::unique_ptr<QObject> icon(component.create());
        QVERIFY2(icon, qPrintable(component.errorString()));
        // Keeps the loop below from passing over an empty or nearly empty table.
        QVERIFY(iconGlyphs().size() > 40);
        const QFont font(QStringLiteral("Qinghedu Icons"));
        // Qt silently takes another font when a family is not found. QFontInfo tells the one
        // really used, so the metrics below belong to the icon font.
        QCOMPARE(QFontInfo(font).family(), QStringLiteral("Qinghedu Icons"));
        const QFontMetrics metrics(font);
        for (const IconGlyph &entry : iconGlyphs()) {
            const QString name = QString::fromLatin1(entry.name);
            QVERIFY(icon->setProperty("name", name));
            const QString glyph = icon->property("text").toString();
            // Two separate checks: the name leads to the right character, and the font holds a
            // glyph for it. QChar is one UTF-16 unit, so the code points in the table have to fit
            // in 16 bits.
            QVERIFY2(glyph == QString(QChar(entry.codePoint)) && metrics.inFontUcs4(entry.codePoint), qPrintable(name));
        }
        // Names have to match as a whole and in upper and lower case; a near miss gives empty
        // text, not a similar icon.
        for (const char *unknown : {"", "nonexistent", "Add", "adds"}) {
            QVERIFY(icon->setProperty("name", QString::fromLatin1(unknown)));
            QVERIFY2(icon->property("text").toString().isEmpty(), unknown);
        }
    }

    // The same word names the row, the button navTab_<tab> and the picture home-<tab>, so it must
    // match the object name in the view.
    void homeTabs_data()
    {
        QTest::addColumn<QString>("tab");
        for (const char *tab : {"connections", "fileManager", "clipboard"})
            QTest::newRow(tab) << QString::fromLatin1(tab);
    }
    void homeTabs()
    {
        QFETCH(QString, tab);
        QVERIFY(m_app->click(QStringLiteral("navTab_") + tab));
        // The tab is changed by a click and not through the navigator, so a fixed wait is used in
        // place of settle().
        QTest::qWait(300);
        lookInBothThemes(QStringLiteral("home-") + tab);
    }

    void pages_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QVariantMap>("args");
        // Pages that open without arguments share this loop; a page that needs some gets its own
        // row below. The string is both the row's name and the page name given to the navigator.
        for (const char *page : {"SettingsTab",        "NetworkSettingsPage",
                                 "ThemeSettingsPage",  "LanguagePage",
                                 "AboutSettingsPage",  "AboutPage",
                                 "LicensePage",        "CorvaneLicense",
                                 "UserPrivacy",        "UserAgreementPage",
                                 "DebugPage",          "SecurityDebugPage",
                                 "DiscoveryDebugPage", "HttpLogsPage",
                                 "AppLogsPage",        "TroubleshootPage",
                                 "LoginPage",          "RegisterPage",
                                 "ForgetPasswordPage", "MineTab",
                                 "DeviceInfoPage",     "FileHelperSettingsPage",
                                 "SelectedFilesPage",  "StorageAccessSettingsPage"})
            QTest::newRow(page) << QString::fromLatin1(page) << QVariantMap();
        QTest::newRow("ChangeNamePage") << QStringLiteral("ChangeNamePage")
                                        << QVariantMap{{QStringLiteral("alias"), QStringLiteral("书房电脑")}};
        QTest::newRow("TextPreviewPage") << QStringLiteral("TextPreviewPage")
                                         << QVariantMap{{QStringLiteral("text"),
                                                         QStringLiteral("一段收到的文字 https://example.com")}};
    }
    void pages()
    {
        QFETCH(QString, page);
        QFETCH(QVariantMap, args);
        // The page stays open through both themes, so this also checks that an open page follows a
        // change of theme. dialogs() instead opens each dialog anew.
        nav().push(page, args);
        settle();
        lookInBothThemes(page);
    }

    // The arguments give a dialog something to show, so that its texts, boxes and lists are there
    // to be judged.
    void dialogs_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QVariantMap>("args");
        QTest::newRow("QuickActionsDialog") << QStringLiteral("QuickActionsDialog") << QVariantMap();
        QTest::newRow("DeleteMsgAlertDialog")
            << QStringLiteral("DeleteMsgAlertDialog")
            << QVariantMap{{QStringLiteral("text"), QStringLiteral("是否清空会话记录")},
                           {QStringLiteral("withFileOption"), true}};
        QTest::newRow("InputConnectDialog") << QStringLiteral("InputConnectDialog") << QVariantMap();
        QTest::newRow("DeviceQRDialog") << QStringLiteral("DeviceQRDialog") << QVariantMap();
        QTest::newRow("QrDialog") << QStringLiteral("QrDialog")
                                  << QVariantMap{{QStringLiteral("data"), QStringLiteral("http://10.0.0.5:53317")}};
        QTest::newRow("FileNameInputDialog")
            << QStringLiteral("FileNameInputDialog")
            << QVariantMap{{QStringLiteral("offeredName"), QStringLiteral("报告.pdf")},
                           {QStringLiteral("initialName"), QStringLiteral("报告.pdf")}};
        QTest::newRow("NotAvailableOnPlatformDialog")
            << QStringLiteral("NotAvailableOnPlatformDialog")
            << QVariantMap{{QStringLiteral("platforms"), QStringList{QStringLiteral("Windows")}}};
        QTest::newRow("MessageDialog") << QStringLiteral("MessageDialog")
                                       << QVariantMap{{QStringLiteral("title"), QStringLiteral("故障排除")},
                                                      {QStringLiteral("text"), QStringLiteral("一条消息")}};
        QTest::newRow("TransferModeDialog")
            << QStringLiteral("TransferModeDialog") << QVariantMap{{QStringLiteral("isAllDevices"), true}};
        // Points at the folder that initTestCase() filled, so the list has a subfolder and three
        // files whatever machine the test runs on.
        QTest::newRow("FilePickerDialog") << QStringLiteral("FilePickerDialog")
                                          << QVariantMap{{QStringLiteral("title"), QStringLiteral("文件")},
                                                         {QStringLiteral("folder"), m_pickFolder.path()}};
    }
    // Each dialog is opened afresh in each theme, as a person meets it.
    void dialogs()
    {
        QFETCH(QString, dialog);
        QFETCH(QVariantMap, args);
        auto &settings = m_app->container().read(settingsProvider);
        // The second value is the word used in the failure message and in the name of the picture.
        for (const auto &[mode, name] : {std::pair{ThemeMode::light, "light"}, std::pair{ThemeMode::dark, "dark"}}) {
            // Set before the dialog opens, so that it is built in this theme and does not change
            // to it while open.
            settings.setTheme(mode);
            QTest::qWait(300);
            nav().showDialog(dialog, args);
            // Leaves time for the dialog to open fully before it is judged and photographed.
            QTest::qWait(400);
            const QStringList problems = test::lookProblems(*m_app);
            QVERIFY2(problems.isEmpty(),
                     qPrintable(dialog + QLatin1Char(' ') + QLatin1String(name) + QStringLiteral(": ") +
                                problems.join(QStringLiteral("; "))));
            const QString dir = qEnvironmentVariable("KVR_SCREENSHOT_DIR");
            // Without the variable the string is empty and nothing is saved. With it, the dark
            // QrDialog goes to QrDialog-dark.png; the folder has to exist, as saving does not
            // create it.
            if (!dir.isEmpty())
                m_app->window()->grabWindow().save(dir + QLatin1Char('/') + dialog + QLatin1Char('-') +
                                                   QLatin1String(name) + QStringLiteral(".png"));
            // Closes the dialog before the next round, or the dark one would open on top of the
            // light one and both would be judged.
            nav().popToRoot();
            settle();
        }
        settings.setTheme(ThemeMode::light);
    }
};

QTEST_MAIN(PageLookTest)
#include "tst_page_look.moc"
