/*
 * Loads one compiled translation table per traditional locale, keeps the chosen locale and swaps
 * the matching table on the application. The public ways to switch all end in apply(), which
 * exchanges the installed translator and then emits translationsChanged(). setFollowsSystem() runs
 * before it and adds or removes the event filter through which a change of the system locale
 * reaches apply() again. The singleton owns the tables, while the application and the Translations
 * objects hold plain pointers to them.
 */
#include "core/i18n/locale_settings.h"

#include "core/logging/logger.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTranslator>

namespace kvr {

namespace {

const Logger log("LocaleSettings");

// The enum's numeric value is the slot in m_tables and m_translations, so the locales must stay
// within 0 to 2 while those arrays hold three entries.
int indexOf(AppLocale locale) { return static_cast<int>(locale); }

// The compiled translation table of a traditional locale (see translations/).
QString tablePath(AppLocale locale)
{
    switch (locale) {
    case AppLocale::zhHk: return QStringLiteral(":/i18n/qinghedu_zh_HK.qm");
    case AppLocale::zhTw: return QStringLiteral(":/i18n/qinghedu_zh_TW.qm");
    case AppLocale::en: break;
    }
    return {};
}

// The tag of a QLocale: language, script and country codes joined with "-".
QString tagOf(const QLocale &locale)
{
    // Chinese in traditional script for Hong Kong gives "zh-Hant-HK".
    QStringList parts{QLocale::languageToCode(locale.language())};
    if (locale.script() != QLocale::AnyScript)
        parts << QLocale::scriptToCode(locale.script());
    if (locale.territory() != QLocale::AnyTerritory)
        parts << QLocale::territoryToCode(locale.territory());
    return parts.join(QLatin1Char('-'));
}

} // namespace

LocaleSettings &LocaleSettings::instance()
{
    static LocaleSettings settings;
    return settings;
}

LocaleSettings::LocaleSettings() : m_systemLocale([] { return QLocale::system(); })
{
    for (const AppLocale locale : appLocales()) {
        const QString path = tablePath(locale);
        QTranslator *table = nullptr;
        // A locale without a path keeps a null table, and Translations::text() then answers with
        // the base text.
        if (!path.isEmpty()) {
            m_tables[indexOf(locale)] = std::make_unique<QTranslator>();
            table = m_tables[indexOf(locale)].get();
            if (!table->load(path))
                log.warning(QStringLiteral("Cannot load the translations of %1").arg(languageTag(locale)));
        }
        m_translations[indexOf(locale)] = Translations(locale, table, baseCardinalRule, baseOrdinalRule);
    }
}

LocaleSettings::~LocaleSettings()
{
    if (m_installed)
        QCoreApplication::removeTranslator(m_installed);
}

AppLocale LocaleSettings::setLocale(AppLocale locale)
{
    // The flag changes before apply() emits, so a receiver of translationsChanged() already reads
    // the new followsSystem().
    setFollowsSystem(false);
    apply(locale);
    return locale;
}

AppLocale LocaleSettings::setLocaleRaw(const QString &tag) { return setLocale(localeFromTag(tag)); }

AppLocale LocaleSettings::useDeviceLocale()
{
    const AppLocale locale = systemLocale();
    setFollowsSystem(true);
    apply(locale);
    return locale;
}

const Translations &LocaleSettings::translations(AppLocale locale) const { return m_translations[indexOf(locale)]; }

void LocaleSettings::setPluralResolver(AppLocale locale, PluralRule cardinal, PluralRule ordinal)
{
    // Assigning into the slot keeps references handed out by translations() valid; they answer
    // with the new rules from here on.
    m_translations[indexOf(locale)] =
        Translations(locale, m_tables[indexOf(locale)].get(), std::move(cardinal), std::move(ordinal));
    if (locale == currentLocale())
        emit translationsChanged();
}

void LocaleSettings::setSystemLocaleSource(SystemLocaleSource source) { m_systemLocale = std::move(source); }

bool LocaleSettings::eventFilter(QObject *watched, QEvent *event)
{
    // Only the application's own events are looked at: events that Qt posts
    // from its own threads to other objects pass through here too.
    if (m_followsSystem && watched == QCoreApplication::instance() && event->type() == QEvent::LocaleChange)
        apply(systemLocale());
    // The base filter returns false, so the event still reaches the application.
    return QObject::eventFilter(watched, event);
}

AppLocale LocaleSettings::systemLocale() const { return localeFromTag(tagOf(m_systemLocale())); }

void LocaleSettings::apply(AppLocale locale)
{
    QTranslator *table = m_tables[indexOf(locale)].get();
    // Both parts must match. On a fresh object the base locale is current and no table is
    // installed, so choosing it emits nothing.
    if (locale == currentLocale() && table == m_installed)
        return;
    if (m_installed)
        QCoreApplication::removeTranslator(m_installed);
    // An empty table (one that failed to load) is still put in the list.
    if (table)
        QCoreApplication::installTranslator(table);
    // Both members are set before the signal, because its receivers read the locale back through
    // currentLocale().
    m_installed = table;
    m_current = locale;
    emit translationsChanged();
}

void LocaleSettings::setFollowsSystem(bool follow)
{
    if (follow == m_followsSystem)
        return;
    m_followsSystem = follow;
    // The filter needs an application object; a later call with the same value returns above and
    // would not attach it.
    if (auto *app = QCoreApplication::instance()) {
        if (follow)
            app->installEventFilter(this);
        else
            app->removeEventFilter(this);
    }
}

void installPluralRules()
{
    auto &settings = LocaleSettings::instance();
    for (const AppLocale locale : {AppLocale::zhHk, AppLocale::zhTw})
        settings.setPluralResolver(locale, traditionalCardinalRule, traditionalOrdinalRule);
}

} // namespace kvr
