#pragma once

#include "core/i18n/app_locale.h"
#include "core/i18n/plural_rules.h"
#include "core/i18n/texts.h"

#include <QStringList>

class QTranslator;

namespace kvr {

// The texts of one locale: its translation table over the base texts, and its
// plural rules. A text the table does not translate is the base text.
// Reached through t() (the current locale) or LocaleSettings::translations().
class Translations {
public:
    Translations() = default;
    Translations(AppLocale locale, const QTranslator *table, PluralRule cardinal, PluralRule ordinal);

    AppLocale locale() const { return m_locale; }

    QString text(const TextKey &key) const;
    QString text(const QString &group, const QString &baseText) const;

    // This locale's name in its own script.
    QString localeName() const { return text(texts::locale); }

    // The form of a text for a count by this locale's cardinal rule.
    QString plural(qint64 count, const PluralForms &forms) const;
    // The form by this locale's ordinal rule.
    QString ordinal(qint64 count, const PluralForms &forms) const;

    // The words of random device names ("Clever Mango"); the same in every locale.
    QStringList aliasAdjectives() const;
    QStringList aliasFruits() const;

private:
    AppLocale m_locale = kBaseLocale;
    const QTranslator *m_table = nullptr; // none for the base locale
    PluralRule m_cardinal = baseCardinalRule;
    PluralRule m_ordinal = baseOrdinalRule;
};

// The translations of the current locale, for code without a view (tray,
// server, alias generator).
const Translations &t();

} // namespace kvr
