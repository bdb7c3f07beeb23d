/*
 * Offers the locale runtime to QML. The current locale is not stored here: the getters ask
 * LocaleSettings when they are called, and translationsChanged() is passed on as localeChanged()
 * so that bindings read them again.
 */
#include "core/i18n/translation_provider.h"

#include "core/i18n/locale_settings.h"

#include <QQmlEngine>

namespace kvr {

namespace {

PluralForms formsOf(const QVariantMap &map)
{
    const auto form = [&map](const char *name) -> std::optional<QString> {
        const QVariant value = map.value(QLatin1String(name));
        // A missing key and a null value both mean that the text lacks the form: with "one" null,
        // a count of 1 takes "other".
        if (!value.isValid() || value.isNull())
            return std::nullopt;
        return value.toString();
    };
    return {form("zero"), form("one"), form("other")};
}

} // namespace

TranslationProvider::TranslationProvider(QQmlEngine *engine, QObject *parent) : QObject(parent)
{
    auto &settings = LocaleSettings::instance();
    if (engine)
        connect(&settings, &LocaleSettings::translationsChanged, engine, &QQmlEngine::retranslate);
    // Connected after the engine's slot, so the texts are retranslated before localeChanged() is
    // emitted.
    connect(&settings, &LocaleSettings::translationsChanged, this, &TranslationProvider::localeChanged);
}

QString TranslationProvider::locale() const { return languageTag(LocaleSettings::instance().currentLocale()); }

QString TranslationProvider::localeName() const { return t().localeName(); }

QStringList TranslationProvider::locales() const
{
    QStringList tags;
    for (const AppLocale locale : appLocales())
        tags << languageTag(locale);
    return tags;
}

QString TranslationProvider::localeNameOf(const QString &tag) const
{
    // Reads the name from that locale's own table, without switching to it.
    return LocaleSettings::instance().translations(localeFromTag(tag)).localeName();
}

QString TranslationProvider::plural(qint64 count, const QVariantMap &forms) const
{
    return t().plural(count, formsOf(forms));
}

QString TranslationProvider::ordinal(qint64 count, const QVariantMap &forms) const
{
    return t().ordinal(count, formsOf(forms));
}

} // namespace kvr
