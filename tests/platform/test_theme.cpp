/*
 * Checks the colours of the light and dark themes: schemes computed from a seed, the roles
 * AppTheme gives as the settings or the desktop change, and the same roles read from QML. Tests
 * that need settings build a container over an isolated home and reset the persistence service
 * before and after, so none starts with another's state. The desktop's preference is played by an
 * object on a private bus, which is read first and then followed through signals. Colours may fade
 * from one theme to the next, so end values after a switch are polled for.
 */
#include "core/identity/device_info.h"
#include "core/settings/persistence_service.h"
#include "core/settings/settings_notifier.h"
#include "core/shell/app_theme.h"
#include "core/shell/color_scheme.h"
#include "core/shell/hct.h"
#include "core/shell/shell_qml.h"
#include "platform/linux/desktop_appearance.h"
#include "platform/linux/file_opener.h"
#include "private_bus.h"
#include "support/test_env.h"

#include <QDBusMessage>
#include <QDBusVariant>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest>

using namespace kvr;

namespace {
// The desktop portal's settings on the private bus.
class FakePortalSettings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // 1 asks for a dark desktop and 2 for a light one. Read reports the value held here; changeTo
    // below only sends signals and leaves it at 1.
    uint scheme = 1;
public slots:
    // The object is registered with ExportScriptableSlots, so without Q_SCRIPTABLE this slot would
    // not be reachable over the bus.
    Q_SCRIPTABLE QDBusVariant Read(const QString &group, const QString &key)
    {
        // Another group or key is answered with an empty string and not with a D-Bus error.
        if (group != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return QDBusVariant(QString());
        // Wrapped twice, as the portal's Read does it: a variant within a variant, so the reader
        // has to unwrap two layers to reach the number.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }
};

// Eight digits in the order alpha, red, green, blue, so a failed comparison can be read: qRgb(242,
// 242, 255) becomes FFF2F2FF.
QString hex(QRgb c) { return QStringLiteral("%1").arg(c, 8, 16, QLatin1Char('0')).toUpper(); }
} // namespace

// The two themes from the seed colour and the colour roles.
class TestTheme : public QObject {
    Q_OBJECT

private slots:
    // Reference schemes of the tonal-palette generator the design system publishes.
    void schemesFromKnownSeeds_data()
    {
        // The rows hold colours that are already computed, so the test function has only to
        // compare them.
        QTest::addColumn<QRgb>("actual");
        QTest::addColumn<QRgb>("expected");
        const ColorScheme l = ColorScheme::fromSeed(0xFF6750A4, false);
        const ColorScheme d = ColorScheme::fromSeed(0xFF6750A4, true);
        // Pure blue does not come back as its own primary: FF0000FF gives FF343DFF in light and
        // FFBEC2FF in dark. The other seed equals its light primary, so with that one alone a
        // scheme that merely copied its seed would go unnoticed.
        QTest::newRow("blue light primary") << ColorScheme::fromSeed(0xFF0000FF, false).primary << QRgb(0xFF343DFF);
        QTest::newRow("blue dark primary") << ColorScheme::fromSeed(0xFF0000FF, true).primary << QRgb(0xFFBEC2FF);
        QTest::newRow("light primary") << l.primary << QRgb(0xFF6750A4);
        QTest::newRow("light secondary") << l.secondary << QRgb(0xFF625B71);
        QTest::newRow("light tertiary") << l.tertiary << QRgb(0xFF7E5260);
        QTest::newRow("light surface") << l.surface << QRgb(0xFFFFFBFF);
        QTest::newRow("light onSurface") << l.onSurface << QRgb(0xFF1C1B1E);
        QTest::newRow("light onPrimary") << l.onPrimary << QRgb(0xFFFFFFFF);
        QTest::newRow("dark primary") << d.primary << QRgb(0xFFCFBCFF);
        QTest::newRow("dark secondary") << d.secondary << QRgb(0xFFCBC2DB);
        QTest::newRow("dark tertiary") << d.tertiary << QRgb(0xFFEFB8C8);
        QTest::newRow("dark surface") << d.surface << QRgb(0xFF1C1B1E);
        QTest::newRow("dark onSurface") << d.onSurface << QRgb(0xFFE6E1E6);
    }
    void schemesFromKnownSeeds()
    {
        QFETCH(QRgb, actual);
        QFETCH(QRgb, expected);
        QCOMPARE(hex(actual), hex(expected));
    }

    void toneAndHueOfTheSeedScheme()
    {
        const Hct seed = Hct::fromArgb(AppTheme::kSeed);
        for (bool dark : {false, true}) {
            const ColorScheme s = AppTheme::getTheme(ColorMode::system, dark);
            const Hct primary = Hct::fromArgb(s.primary);
            // The light primary sits at tone 40 and the dark one at 80. A small distance is
            // allowed because 8-bit channels cannot hold a tone exactly.
            QVERIFY2(std::abs(primary.tone - (dark ? 80 : 40)) < 0.6, qPrintable(QString::number(primary.tone)));
            // The hues are subtracted as plain numbers, which needs a seed hue well away from the
            // wrap: 359 and 1 are two degrees apart but differ by 358 here.
            QVERIFY2(std::abs(primary.hue - seed.hue) < 2.0, qPrintable(QString::number(primary.hue)));
            QCOMPARE(s.dark, dark);
            QCOMPARE(s.surfaceTint, s.primary);
        }
        // Tone 0 and 100 are black and white whatever the hue.
        QCOMPARE(hex(Hct::toArgb(200, 40, 0)), hex(0xFF000000));
        QCOMPARE(hex(Hct::toArgb(200, 40, 100)), hex(0xFFFFFFFF));
    }

    void rolesFollowTheThemeMode()
    {
        test::IsolatedHome home;
        PersistenceService::resetForTests();
        // Comes after the home is isolated and the old service dropped; in another order it could
        // pick up earlier settings.
        auto service = PersistenceService::initialize();
        // Fixed device data in place of the machine's own, so the outcome does not depend on where
        // the test runs.
        const DeviceInfoResult raw{QStringLiteral("sp_0123456789abcdef0123456789abcdef"), DeviceType::desktop,
                                   QStringLiteral("Linux"), QStringLiteral("my-pc")};
        Container container({overrideWith(persistenceProvider, service), overrideWith(deviceRawInfoProvider, raw)});
        auto &settings = container.read(settingsProvider);
        // Set before the theme is built, so that it starts out light with no fade and can be
        // compared at once.
        settings.setTheme(ThemeMode::light);
        AppTheme theme(container);
        QSignalSpy changed(&theme, &AppTheme::changed);
        QVERIFY(!theme.dark());
        QCOMPARE(theme.bg(), QColor(Qt::white));
        QCOMPARE(theme.onBg(), QColor(0xFF222831));
        QCOMPARE(theme.titlebarBgColor(), QColor(0xFFFAFAFA));
        // In light this role equals onBackground; in dark it is a colour of its own, FFE4E4E4, as
        // checked further down.
        QCOMPARE(theme.chatListItemTitleColor(), theme.onBackground());
        QCOMPARE(theme.fillColor(), theme.secondaryContainer());
        QCOMPARE(theme.radius(), 5);

        settings.setTheme(ThemeMode::dark);
        // dark() switches at once while bg() still gives the old colour, so during a fade the one
        // cannot be derived from the other.
        QVERIFY(theme.dark());
        // The colours fade from the light theme to the dark one.
        QCOMPARE(theme.bg(), QColor(Qt::white));
        // Polls while the event loop runs, as the fade needs time to reach its end. The dark
        // values below are compared only after this.
        QTRY_COMPARE(theme.bg(), QColor(0xFF222831));
        // More than two signals show that steps between the two themes were announced, not just a
        // start and an end.
        QVERIFY(changed.count() > 2);
        QCOMPARE(theme.onBg(), QColor(Qt::white));
        QCOMPARE(theme.titlebarBgColor(), QColor(0xFF131313));
        QCOMPARE(theme.chatListItemTitleColor(), QColor(0xFFE4E4E4));
        QCOMPARE(theme.buttonTextColor(), QColor(Qt::white));
        QCOMPARE(theme.primary(), QColor::fromRgba(AppTheme::getTheme(ColorMode::system, true).primary));

        // Another setting does not switch the theme.
        const int changes = changed.count();
        settings.setQuickSave(true);
        // Leaves time for a fade started by mistake to emit its signals; a comparison made at once
        // would miss them.
        QTest::qWait(50);
        QCOMPARE(changed.count(), changes);
        PersistenceService::resetForTests();
    }

    void reachableFromQml()
    {
        test::IsolatedHome home;
        PersistenceService::resetForTests();
        const DeviceInfoResult raw{QStringLiteral("sp_0123456789abcdef0123456789abcdef"), DeviceType::desktop,
                                   QStringLiteral("Linux"), QStringLiteral("my-pc")};
        Container container({overrideWith(persistenceProvider, PersistenceService::initialize()),
                             overrideWith(deviceRawInfoProvider, raw)});
        container.read(settingsProvider).setTheme(ThemeMode::dark);
        // Static, so that it outlives this function and whatever may still refer to it.
        static DesktopFileHandOff files;
        // Has to come before the component is created, since the QML text names Theme and
        // DesktopFiles.
        createShellSingletons(container, nullptr, files);
        QVERIFY(QGuiApplication::font().families().contains(QStringLiteral("Noto Sans CJK SC")));
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // Each property brings one value across from C++. folderLabel takes the second entry of
        // pickerOptions(false), so the order of those entries matters.
        component.setData("import QtQuick\nimport Qinghedu\nQtObject {\n"
                          "  property color bg: Theme.bg\n"
                          "  property int radius: Theme.radius\n"
                          "  property string folderLabel: DesktopFiles.pickerOptions(false)[1].text\n"
                          "}\n",
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        // create gives null when the text does not load, and errorString then holds the cause.
        QVERIFY2(object, qPrintable(component.errorString()));
        // Compared without waiting: dark was chosen before the theme came into being, so nothing
        // fades.
        QCOMPARE(object->property("bg").value<QColor>(), QColor(0xFF222831));
        QCOMPARE(object->property("radius").toInt(), 5);
        QCOMPARE(object->property("folderLabel").toString(), QStringLiteral("文件夹"));
        PersistenceService::resetForTests();
    }

    void systemModeFollowsTheDesktopPreference()
    {
        test::PrivateBus bus;
        if (!bus.available())
            KVR_SKIP_MISSING_TOOL("dbus-daemon is not available");
        QDBusConnection portal = bus.connect(QStringLiteral("portal"));
        FakePortalSettings settings;
        // The object is registered before the name, so whoever finds the name also finds an object
        // that answers. Both precede DesktopAppearance, whose first reading relies on them.
        QVERIFY(portal.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &settings,
                                      QDBusConnection::ExportScriptableSlots));
        QVERIFY(portal.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

        test::IsolatedHome home;
        PersistenceService::resetForTests();
        const DeviceInfoResult raw{QStringLiteral("sp_0123456789abcdef0123456789abcdef"), DeviceType::desktop,
                                   QStringLiteral("Linux"), QStringLiteral("my-pc")};
        Container container({overrideWith(persistenceProvider, PersistenceService::initialize()),
                             overrideWith(deviceRawInfoProvider, raw)});
        DesktopAppearance appearance(bus.connect(QStringLiteral("app")));
        AppTheme theme(container, &appearance);
        // The portal and its client share this thread, and the answer needs its event loop, so the
        // theme may take a moment to turn dark.
        QTRY_VERIFY(theme.dark());
        QTRY_COMPARE(theme.bg(), QColor(0xFF222831));

        auto changeTo = [&](uint scheme) {
            QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                             QStringLiteral("org.freedesktop.portal.Settings"),
                                                             QStringLiteral("SettingChanged"));
            // In the signal the value is wrapped once, unlike the double wrapping in Read.
            signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
                   << QVariant::fromValue(QDBusVariant(scheme));
            // Inside a lambda a failed QVERIFY leaves only the lambda; the test is marked as
            // failed but goes on to the next line.
            QVERIFY(portal.send(signal));
        };
        changeTo(2);
        QTRY_VERIFY(!theme.dark());
        changeTo(1);
        QTRY_VERIFY(theme.dark());
        // An explicit theme mode wins over the desktop.
        container.read(settingsProvider).setTheme(ThemeMode::light);
        // Needs no polling, as the setting takes effect within the call; only the colours lag
        // behind.
        QVERIFY(!theme.dark());
        PersistenceService::resetForTests();
    }

    void cardColorAtElevationOne()
    {
        ColorScheme s = AppTheme::getTheme(ColorMode::system, false);
        // With white under pure blue the sum is easy to follow: red and green drop from 255 to 255
        // - 13 = 242, and blue stays at 255 because both colours have it in full.
        s.surface = 0xFFFFFFFF;
        s.surfaceTint = 0xFF0000FF;
        // 13/255 of the tint over white, rounded down per channel.
        QCOMPARE(hex(AppTheme::cardColorWithElevation(s)), hex(qRgb(242, 242, 255)));
    }
};

QTEST_MAIN(TestTheme)
#include "test_theme.moc"
