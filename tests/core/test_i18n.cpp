/*
 * Checks how a locale is chosen from a stored tag or the system locale, and how texts, plural
 * forms and alias words are then looked up in it. LocaleSettings is one instance shared by the
 * whole process, so init() puts it back to a known state before each test. Slots ending in _data
 * fill the table for the slot of the same name, which then runs once per row. The en locale
 * carries the Simplified Chinese base texts, which also serve as lookup keys for the two
 * Traditional Chinese tables.
 */
#include "core/i18n/locale_settings.h"
#include "core/i18n/translation_provider.h"
#include "core/shell/file_picker_option.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

using namespace kvr;

// Lets these types travel through QVariant, which addColumn() and QFETCH need for test data. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(kvr::AppLocale)
Q_DECLARE_METATYPE(kvr::TextKey)
Q_DECLARE_METATYPE(kvr::PluralForms)

namespace {

// An en dash between two U+2004 spaces. A plain hyphen or ordinary spaces would not compare equal
// to the locale names.
const QString kDashSpaced = QString(QChar(0x2004)) + QChar(0x2013) + QChar(0x2004);

// A null pointer gives an absent form, while an empty literal would give a form that is present
// but empty. The plural tests depend on that difference.
std::optional<QString> form(const char *text)
{
    return text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt;
}

// Imitates a system language change. The source is replaced before the event is sent, because
// sendEvent() delivers at once and the handler has to read the new locale. The lambda keeps its
// own copy, so it stays valid after this function returns.
void changeSystemLocale(const QLocale &locale)
{
    LocaleSettings::instance().setSystemLocaleSource([locale] { return locale; });
    QEvent event(QEvent::LocaleChange);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &event);
}

} // namespace

class TestI18n : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so neither a
    // chosen locale nor a replaced system source leaks into the next one.
    void init()
    {
        auto &settings = LocaleSettings::instance();
        settings.setSystemLocaleSource([] { return QLocale(QStringLiteral("en_US")); });
        settings.setLocale(AppLocale::en);
    }

    // The rows fix the matching rules. Chinese with region HK or TW gets that locale, and Chinese
    // with another region, as in zh-CN, falls back to en. For a language without a locale of its
    // own the region decides, so fr-TW gives zhTw, but en-HK stays en.
    void tagMatching_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<AppLocale>("expected");
        QTest::newRow("zh-TW stored") << "zh-TW" << AppLocale::zhTw;
        QTest::newRow("zh_HK underscore") << "zh_HK" << AppLocale::zhHk;
        QTest::newRow("en") << "en" << AppLocale::en;
        QTest::newRow("not a tag") << "chinese" << AppLocale::en;
        QTest::newRow("empty") << "" << AppLocale::en;
        // Case matters, and a bad part rejects the whole tag: had only "tw" been dropped, the
        // remaining "zh" would give zhHk, not en.
        QTest::newRow("lower-case country") << "zh-tw" << AppLocale::en;
        QTest::newRow("traditional Hong Kong") << "zh-Hant-HK" << AppLocale::zhHk;
        QTest::newRow("traditional Taiwan") << "zh_Hant_TW" << AppLocale::zhTw;
        QTest::newRow("simplified China") << "zh-Hans-CN" << AppLocale::en;
        QTest::newRow("Chinese, China") << "zh-CN" << AppLocale::en;
        // Without a region the first Chinese locale wins; zh-HK comes before zh-TW in the list
        // that localeNames() checks.
        QTest::newRow("Chinese alone: first of its language") << "zh" << AppLocale::zhHk;
        QTest::newRow("Chinese with script only") << "zh-Hant" << AppLocale::zhHk;
        QTest::newRow("English, United States") << "en-US" << AppLocale::en;
        QTest::newRow("English, Hong Kong") << "en-HK" << AppLocale::en;
        QTest::newRow("other language, Taiwan") << "fr-TW" << AppLocale::zhTw;
        QTest::newRow("other language with script, Hong Kong") << "ja-Jpan-HK" << AppLocale::zhHk;
        QTest::newRow("other language, France") << "fr-FR" << AppLocale::en;
        QTest::newRow("other language alone") << "fr" << AppLocale::en;
        QTest::newRow("numeric region") << "zh-158" << AppLocale::en;
        // Malformed tags give en even though "zh" and "TW" can both be read in them.
        QTest::newRow("empty part") << "zh--TW" << AppLocale::en;
        QTest::newRow("part after the region") << "zh-TW-x" << AppLocale::en;
        QTest::newRow("upper-case language") << "ZH-TW" << AppLocale::en;
        QTest::newRow("script of 3 letters") << "zh-Han-TW" << AppLocale::en;
    }

    void tagMatching()
    {
        QFETCH(QString, tag);
        QFETCH(AppLocale, expected);
        auto &settings = LocaleSettings::instance();
        // Starts in the following state, so the last check proves that setLocaleRaw() ended it.
        settings.useDeviceLocale();
        QCOMPARE(settings.setLocaleRaw(tag), expected);
        QCOMPARE(settings.currentLocale(), expected);
        QVERIFY(!settings.followsSystem());
    }

    void deviceLocale_data()
    {
        QTest::addColumn<QLocale>("system");
        QTest::addColumn<AppLocale>("expected");
        QTest::newRow("Chinese (Traditional, Hong Kong SAR)")
            << QLocale(QStringLiteral("zh_Hant_HK")) << AppLocale::zhHk;
        QTest::newRow("Chinese (Traditional, Taiwan)") << QLocale(QStringLiteral("zh_TW")) << AppLocale::zhTw;
        QTest::newRow("Chinese (Simplified, China)") << QLocale(QStringLiteral("zh_CN")) << AppLocale::en;
        QTest::newRow("English (United States)") << QLocale(QStringLiteral("en_US")) << AppLocale::en;
        // Cantonese has no locale of its own, so its region picks zhHk; in the next row English
        // does have one and keeps it despite the same region.
        QTest::newRow("Cantonese (Hong Kong SAR)") << QLocale(QStringLiteral("yue_HK")) << AppLocale::zhHk;
        QTest::newRow("English (Hong Kong SAR)") << QLocale(QStringLiteral("en_HK")) << AppLocale::en;
        QTest::newRow("German (Germany)") << QLocale(QStringLiteral("de_DE")) << AppLocale::en;
        QTest::newRow("C locale") << QLocale::c() << AppLocale::en;
    }

    void deviceLocale()
    {
        QFETCH(QLocale, system);
        QFETCH(AppLocale, expected);
        auto &settings = LocaleSettings::instance();
        // Starts from a locale other than the expected one, so the test cannot pass by leaving it
        // unchanged: zhTw is approached from zhHk, the other two from zhTw.
        settings.setLocale(AppLocale::zhTw == expected ? AppLocale::zhHk : AppLocale::zhTw);
        settings.setSystemLocaleSource([system] { return system; });
        QCOMPARE(settings.useDeviceLocale(), expected);
        QCOMPARE(settings.currentLocale(), expected);
        QVERIFY(settings.followsSystem());
    }

    void followsSystemLocaleChanges()
    {
        auto &settings = LocaleSettings::instance();
        settings.useDeviceLocale();
        QCOMPARE(settings.currentLocale(), AppLocale::en);

        changeSystemLocale(QLocale(QStringLiteral("zh_Hant_HK")));
        QCOMPARE(settings.currentLocale(), AppLocale::zhHk);
        QVERIFY(settings.followsSystem());
        // The table installed in the application must have changed too, not just the reported
        // locale.
        QCOMPARE(QCoreApplication::translate("general", "打开"), QStringLiteral("開啟"));

        // A chosen locale stops following.
        settings.setLocale(AppLocale::zhTw);
        // The event still arrives, but an explicit choice wins over it, so zhTw stays although the
        // system now says en_US.
        changeSystemLocale(QLocale(QStringLiteral("en_US")));
        QCOMPARE(settings.currentLocale(), AppLocale::zhTw);
        QVERIFY(!settings.followsSystem());
    }

    void texts_data()
    {
        QTest::addColumn<AppLocale>("locale");
        QTest::addColumn<TextKey>("key");
        QTest::addColumn<QString>("expected");
        // One entry holds the lookup key and the text expected in each locale. Where a table has
        // no translation the base text is expected, as for the clipboard label and the last entry,
        // whose key is made up here.
        const struct {
            const char *name;
            TextKey key;
            const char *base, *tw, *hk;
        } rows[] = {
            {"tray open", texts::trayOpen, "打开", "開啟", "開啟"},
            // Hong Kong keeps the base text: its table does not translate it.
            {"tray close", texts::trayClose, "退出 青禾渡", "離開 青禾渡", "退出 青禾渡"},
            {"title", texts::appName, "青禾渡", "青禾渡", "青禾渡"},
            {"close", texts::close, "关闭", "關閉", "關閉"},
            {"cannot open title", texts::cannotOpenFileTitle, "无法打开文件", "無法開啟檔案", "無法開啟檔案"},
            {"cannot open text", texts::cannotOpenFileContent,
             "无法打开 \"C:/a.txt\"。这个文件是否已被移动、重命名或删除？",
             "無法開啟「C:/a.txt」，這個檔案已被移動、重新命名或刪除了嗎？",
             "檔案「C:/a.txt」開唔到喎，係咪畀人郁過、改過名或者剷走咗？"},
            {"no permission title", texts::noPermissionTitle, "没有权限", "沒有權限", "權限閂咗"},
            {"no permission text", texts::noPermissionContent, "您尚未授予必要的权限。请在设置中授予权限。",
             "您尚未授予必要的權限。請在設定中授予權限。", "你冇畀足夠權限我哋進行處理。麻煩你喺系統設定開返啲權限。"},
            {"picker: files", texts::pickerFile, "文件", "檔案", "檔案"},
            {"picker: folder", texts::pickerFolder, "文件夹", "資料夾", "資料夾"},
            {"picker: clipboard", texts::pickerClipboard, "剪贴板", "剪贴板", "剪贴板"},
            {"untranslated text", TextKey{"dialogs.errorDialog", "未翻译的文本"}, "未翻译的文本", "未翻译的文本",
             "未翻译的文本"},
        };
        // Each entry becomes three data rows, one per locale, so a failure names both the text and
        // the locale.
        for (const auto &row : rows) {
            QTest::addRow("%s, base", row.name) << AppLocale::en << row.key << QString::fromUtf8(row.base);
            QTest::addRow("%s, zh-TW", row.name) << AppLocale::zhTw << row.key << QString::fromUtf8(row.tw);
            QTest::addRow("%s, zh-HK", row.name) << AppLocale::zhHk << row.key << QString::fromUtf8(row.hk);
        }
    }

    void texts()
    {
        QFETCH(AppLocale, locale);
        QFETCH(TextKey, key);
        QFETCH(QString, expected);
        const QString path = QStringLiteral("C:/a.txt");
        // Only texts with a %1 marker get the path, because QString::arg() prints a warning when
        // there is no marker to replace.
        const auto fill = [&](QString text) { return text.contains(QLatin1String("%1")) ? text.arg(path) : text; };

        // Through the locale's own object, whatever the current locale.
        QCOMPARE(fill(LocaleSettings::instance().translations(locale).text(key)), expected);
        // Through the current locale: t() and the application's installed table.
        LocaleSettings::instance().setLocale(locale);
        // The same key goes through two routes: t() takes the group and base text as strings,
        // while translate() takes them as context and source text. Both must agree with the direct
        // lookup above.
        QCOMPARE(fill(t().text(QString::fromUtf8(key.group), QString::fromUtf8(key.base))), expected);
        QCOMPARE(fill(QCoreApplication::translate(key.group, key.base)), expected);
    }

    void localeNames()
    {
        // Every locale names itself in its own script, whatever the current locale.
        LocaleSettings::instance().setLocale(AppLocale::zhTw);
        // Works without a QML engine here; switchAtRunTime() passes one because a live view has to
        // be updated.
        TranslationProvider provider;
        QCOMPARE(provider.locales(), QStringList({"en", "zh-HK", "zh-TW"}));
        QCOMPARE(provider.localeNameOf("en"), QStringLiteral("简体中文"));
        QCOMPARE(provider.localeNameOf("zh-HK"), QStringLiteral("繁體中文") + kDashSpaced + QStringLiteral("香港"));
        QCOMPARE(provider.localeNameOf("zh-TW"), QStringLiteral("繁體中文") + kDashSpaced + QStringLiteral("台灣"));
        QCOMPARE(provider.localeName(), provider.localeNameOf("zh-TW"));
    }

    // Both rule sets pick the same form when a usable one exists. They differ when none fits: the
    // base rule returns an empty text, the traditional rule the number itself.
    void pluralRules_data()
    {
        QTest::addColumn<bool>("traditional");
        QTest::addColumn<bool>("ordinalRule");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<PluralForms>("forms");
        QTest::addColumn<QString>("expected");
        // The forms are given in the order zero, one, other.
        const PluralForms all{form("零"), form("一"), form("多")};
        const PluralForms otherOnly{std::nullopt, std::nullopt, form("多")};
        const PluralForms none{};
        const PluralForms noOther{form("零"), form("一"), std::nullopt};
        // These seven cases must come out the same under both rule sets. A count of 0 or 1 uses
        // its own form if present and otherwise falls to "other".
        for (const bool traditional : {false, true}) {
            const char *name = traditional ? "traditional" : "base";
            QTest::addRow("%s: 0 zero", name) << traditional << false << qint64(0) << all << "零";
            QTest::addRow("%s: 1 one", name) << traditional << false << qint64(1) << all << "一";
            QTest::addRow("%s: 5 other", name) << traditional << false << qint64(5) << all << "多";
            QTest::addRow("%s: 0 without zero", name) << traditional << false << qint64(0) << otherOnly << "多";
            QTest::addRow("%s: 1 without one", name) << traditional << false << qint64(1) << otherOnly << "多";
            QTest::addRow("%s: 1 without other", name) << traditional << false << qint64(1) << noOther << "一";
            // Ordinals skip the "one" form: 1 gives "多" here, while the plural of 1 above gives
            // "一".
            QTest::addRow("%s: ordinal 1", name) << traditional << true << qint64(1) << all << "多";
        }
        // The count 5 can use only the "other" form, which noOther lacks; its zero and one forms
        // are not taken as substitutes.
        QTest::newRow("base: 5 without other") << false << false << qint64(5) << noOther << "";
        QTest::newRow("traditional: 5 without other") << true << false << qint64(5) << noOther << "5";
        QTest::newRow("traditional: 0 without any form") << true << false << qint64(0) << none << "0";
        QTest::newRow("base: ordinal without other") << false << true << qint64(2) << noOther << "";
        QTest::newRow("traditional: ordinal without other") << true << true << qint64(2) << noOther << "2";
    }

    void pluralRules()
    {
        QFETCH(bool, traditional);
        QFETCH(bool, ordinalRule);
        QFETCH(qint64, count);
        QFETCH(PluralForms, forms);
        QFETCH(QString, expected);
        // Called for each row, before any lookup, so a single row can also be run alone.
        installPluralRules();
        const auto &settings = LocaleSettings::instance();
        // The traditional rules apply to both Hong Kong and Taiwan, so such a row is checked in
        // each of them.
        const QList<AppLocale> locales =
            traditional ? QList<AppLocale>{AppLocale::zhHk, AppLocale::zhTw} : QList<AppLocale>{AppLocale::en};
        for (const AppLocale locale : locales) {
            const auto &translations = settings.translations(locale);
            const QString actual = ordinalRule ? translations.ordinal(count, forms) : translations.plural(count, forms);
            QCOMPARE(actual, expected);
        }
    }

    void pluralFromQml()
    {
        installPluralRules();
        LocaleSettings::instance().setLocale(AppLocale::zhTw);
        TranslationProvider provider;
        // Forms arrive from QML as a map. An invalid QVariant must count as absent, not as an
        // empty text: with no "other" entry either, a count of 0 then gives "0".
        const QVariantMap forms{{"one", "一個"}, {"zero", QVariant()}};
        QCOMPARE(provider.plural(1, forms), QStringLiteral("一個"));
        QCOMPARE(provider.plural(0, forms), QStringLiteral("0"));
        QCOMPARE(provider.plural(7, QVariantMap{{"other", "多個"}}), QStringLiteral("多個"));
    }

    void switchAtRunTime()
    {
        // A running QML view follows the switch without restart.
        QQmlEngine engine;
        TranslationProvider provider(&engine);
        // Gives QML a plain object it can create, so the view needs no window.
        qmlRegisterType<QObject>("kvr.test", 1, 0, "Holder");
        QQmlComponent component(&engine);
        component.setData("import kvr.test\nHolder { property string close: qsTranslate(\"tray\", \"退出 青禾渡\") }",
                          QUrl());
        // Declared after the engine and the component, so the view is destroyed before both.
        std::unique_ptr<QObject> view(component.create());
        QVERIFY2(view, qPrintable(component.errorString()));
        // Counting starts here, so the locale set by init() is not included and the two real
        // switches below give exactly 2.
        QSignalSpy changed(&provider, &TranslationProvider::localeChanged);

        QCOMPARE(view->property("close").toString(), QStringLiteral("退出 青禾渡"));
        LocaleSettings::instance().setLocale(AppLocale::zhTw);
        // Read straight after the switch with no event loop in between, so the binding must have
        // been evaluated again inside setLocale().
        QCOMPARE(view->property("close").toString(), QStringLiteral("離開 青禾渡"));
        QCOMPARE(provider.locale(), QStringLiteral("zh-TW"));
        QCOMPARE(t().text(texts::trayClose), QStringLiteral("離開 青禾渡"));
        // Hong Kong has no own text here: the Taiwan table must not linger.
        LocaleSettings::instance().setLocale(AppLocale::zhHk);
        QCOMPARE(view->property("close").toString(), QStringLiteral("退出 青禾渡"));
        QCOMPARE(t().text(texts::trayClose), QStringLiteral("退出 青禾渡"));
        QCOMPARE(changed.count(), 2);
        // Choosing the current locale again changes nothing.
        LocaleSettings::instance().setLocale(AppLocale::zhHk);
        QCOMPARE(changed.count(), 2);
    }

    // Alias words are the same size of list in each locale, 38 adjectives and 26 fruits, and the
    // English samples must be found in all of them.
    void aliasWords()
    {
        for (const AppLocale locale : appLocales()) {
            const auto &translations = LocaleSettings::instance().translations(locale);
            const QStringList adjectives = translations.aliasAdjectives();
            const QStringList fruits = translations.aliasFruits();
            QCOMPARE(adjectives.size(), 38);
            QCOMPARE(fruits.size(), 26);
            // A set drops duplicates, so an equal size proves that no word is repeated.
            QCOMPARE(QSet<QString>(adjectives.begin(), adjectives.end()).size(), 38);
            QCOMPARE(QSet<QString>(fruits.begin(), fruits.end()).size(), 26);
            QVERIFY(adjectives.contains("Clever") && fruits.contains("Mango"));
        }
    }
};

// Creates the application object that changeSystemLocale() sends its event to, then runs the
// slots. The moc file is included after it because the Q_OBJECT class is defined in this source
// file, not in a header.
QTEST_MAIN(TestI18n)
#include "test_i18n.moc"
