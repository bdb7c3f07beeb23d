#include "core/i18n/app_locale.h"

#include <QRegularExpression>

namespace kvr {

namespace {

struct LocaleCodes {
    AppLocale locale;
    QLatin1String language;
    QLatin1String country; // empty: no country
};

// In the order of appLocales().
const LocaleCodes kCodes[] = {
    {AppLocale::en, QLatin1String("en"), QLatin1String()},
    {AppLocale::zhHk, QLatin1String("zh"), QLatin1String("HK")},
    {AppLocale::zhTw, QLatin1String("zh"), QLatin1String("TW")},
};

const LocaleCodes &codesOf(AppLocale locale)
{
    for (const auto &codes : kCodes) {
        if (codes.locale == locale)
            return codes;
    }
    return kCodes[0];
}

} // namespace

QList<AppLocale> appLocales()
{
    QList<AppLocale> list;
    for (const auto &codes : kCodes)
        list << codes.locale;
    return list;
}

QString languageTag(AppLocale locale)
{
    const auto &codes = codesOf(locale);
    if (codes.country.isEmpty())
        return codes.language;
    return codes.language + QLatin1Char('-') + codes.country;
}

AppLocale matchLocale(const QString &language, const QString &script, const QString &country)
{
    QList<const LocaleCodes *> sameLanguage;
    for (const auto &codes : kCodes) {
        if (codes.language == language)
            sameLanguage << &codes;
    }

    // Same language and country (or neither has a country), no script asked for.
    if (script.isEmpty()) {
        for (const auto *codes : sameLanguage) {
            if (codes->country == country)
                return codes->locale;
        }
    }
    if (sameLanguage.size() == 1)
        return sameLanguage.first()->locale;
    if (country.isEmpty())
        return sameLanguage.isEmpty() ? kBaseLocale : sameLanguage.first()->locale;
    if (sameLanguage.isEmpty()) {
        // Another language: a locale of the same country serves best.
        for (const auto &codes : kCodes) {
            if (codes.country == country)
                return codes.locale;
        }
        return kBaseLocale;
    }
    for (const auto *codes : sameLanguage) {
        if (codes->country == country)
            return codes->locale;
    }
    return kBaseLocale;
}

AppLocale localeFromTag(const QString &tag)
{
    static const QRegularExpression pattern(
        QStringLiteral("^([a-z]{2,3})(?:[_-]([A-Za-z]{4}))?(?:[_-]([A-Z]{2}|[0-9]{3}))?$"));
    const auto match = pattern.match(tag);
    if (!match.hasMatch())
        return kBaseLocale;
    return matchLocale(match.captured(1), match.captured(2), match.captured(3));
}

} // namespace kvr
