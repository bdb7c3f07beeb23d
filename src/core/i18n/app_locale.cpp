#include "core/i18n/app_locale.h"

#include <QList>
#include <QStringView>

#include <algorithm>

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
    // language[-_]Script[-_]REGION: a language of 2 or 3 lower-case letters,
    // then optionally a script of 4 letters, then optionally a region of 2
    // capitals or 3 digits. (Read by hand: this runs at every start, and a
    // regular expression would bring in and compile its engine for it.)
    QList<QStringView> parts;
    for (qsizetype start = 0, i = 0; i <= tag.size(); ++i) {
        if (i == tag.size() || tag[i] == u'-' || tag[i] == u'_') {
            parts << QStringView(tag).mid(start, i - start);
            start = i + 1;
        }
    }
    const auto all = [](QStringView part, auto accepts) {
        return std::all_of(part.begin(), part.end(), [&](QChar c) { return accepts(c.unicode()); });
    };
    const auto lower = [](char16_t c) { return c >= u'a' && c <= u'z'; };
    const auto upper = [](char16_t c) { return c >= u'A' && c <= u'Z'; };
    const auto letter = [&](char16_t c) { return lower(c) || upper(c); };
    const auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };

    const QStringView language = parts.first();
    if (language.size() < 2 || language.size() > 3 || !all(language, lower))
        return kBaseLocale;
    qsizetype next = 1;
    QStringView script;
    QStringView country;
    if (next < parts.size() && parts[next].size() == 4 && all(parts[next], letter))
        script = parts[next++];
    if (next < parts.size() &&
        ((parts[next].size() == 2 && all(parts[next], upper)) || (parts[next].size() == 3 && all(parts[next], digit))))
        country = parts[next++];
    if (next != parts.size())
        return kBaseLocale;
    return matchLocale(language.toString(), script.toString(), country.toString());
}

} // namespace kvr
