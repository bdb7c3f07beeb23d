#pragma once

#include "model/record/record.h"

#include <QList>
#include <QString>

namespace kvr {

// The locales of the interface. The base locale carries the language code
// "en" although its texts are simplified Chinese.
enum class AppLocale { en, zhHk, zhTw };
KVR_ENUM(AppLocale, en, zhHk, zhTw)

inline constexpr AppLocale kBaseLocale = AppLocale::en;

// Every locale, base first: en, zhHk, zhTw.
QList<AppLocale> appLocales();

// "en", "zh-HK", "zh-TW": the language code, then the country code when
// there is one, joined with "-". No locale has a script code.
QString languageTag(AppLocale locale);

// The locale that best serves a language, an optional script and an optional
// country (empty texts when absent).
AppLocale matchLocale(const QString &language, const QString &script, const QString &country);

// Parses a language tag ("zh-TW", "zh_Hant_HK", "en") and matches it; a text
// that is not a language tag gives the base locale.
AppLocale localeFromTag(const QString &tag);

} // namespace kvr
