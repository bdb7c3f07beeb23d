/*
 * Looks up the texts of one locale and applies its plural rules. Both text() overloads end in the
 * same lookup, which tries the table first and falls back to the base text. t() fetches the
 * current locale's object from LocaleSettings, and the word lists at the end do not depend on the
 * locale.
 */
#include "core/i18n/translations.h"

#include "core/i18n/locale_settings.h"

#include <QTranslator>

namespace kvr {

// The table is borrowed: LocaleSettings owns it and must outlive this object's use of it.
Translations::Translations(AppLocale locale, const QTranslator *table, PluralRule cardinal, PluralRule ordinal)
    : m_locale(locale), m_table(table), m_cardinal(std::move(cardinal)), m_ordinal(std::move(ordinal))
{}

QString Translations::text(const TextKey &key) const
{
    if (m_table) {
        // Asks the table directly instead of QCoreApplication::translate(), so a locale that is
        // not installed can answer too, as the language list needs.
        const QString translated = m_table->translate(key.group, key.base);
        if (!translated.isEmpty())
            return translated;
    }
    return QString::fromUtf8(key.base);
}

QString Translations::text(const QString &group, const QString &baseText) const
{
    // TextKey holds bare pointers, so these arrays must live until the lookup returns.
    const QByteArray groupUtf8 = group.toUtf8();
    const QByteArray baseUtf8 = baseText.toUtf8();
    return text(TextKey{groupUtf8.constData(), baseUtf8.constData()});
}

// Default-made objects hold the base rules. An empty PluralRule passed to the constructor would
// throw std::bad_function_call here.
QString Translations::plural(qint64 count, const PluralForms &forms) const { return m_cardinal(count, forms); }

QString Translations::ordinal(qint64 count, const PluralForms &forms) const { return m_ordinal(count, forms); }

QStringList Translations::aliasAdjectives() const
{
    // Built on the first call; the returned copies share its data until a caller changes one.
    static const QStringList words{
        QStringLiteral("Adorable"),   QStringLiteral("Beautiful"), QStringLiteral("Big"),
        QStringLiteral("Bright"),     QStringLiteral("Clean"),     QStringLiteral("Clever"),
        QStringLiteral("Cool"),       QStringLiteral("Cute"),      QStringLiteral("Cunning"),
        QStringLiteral("Determined"), QStringLiteral("Energetic"), QStringLiteral("Efficient"),
        QStringLiteral("Fantastic"),  QStringLiteral("Fast"),      QStringLiteral("Fine"),
        QStringLiteral("Fresh"),      QStringLiteral("Good"),      QStringLiteral("Gorgeous"),
        QStringLiteral("Great"),      QStringLiteral("Handsome"),  QStringLiteral("Hot"),
        QStringLiteral("Kind"),       QStringLiteral("Lovely"),    QStringLiteral("Mystic"),
        QStringLiteral("Neat"),       QStringLiteral("Nice"),      QStringLiteral("Patient"),
        QStringLiteral("Pretty"),     QStringLiteral("Powerful"),  QStringLiteral("Rich"),
        QStringLiteral("Secret"),     QStringLiteral("Smart"),     QStringLiteral("Solid"),
        QStringLiteral("Special"),    QStringLiteral("Strategic"), QStringLiteral("Strong"),
        QStringLiteral("Tidy"),       QStringLiteral("Wise"),
    };
    return words;
}

QStringList Translations::aliasFruits() const
{
    // With 38 adjectives and 26 words here, pairing one of each gives 988 names, so two devices
    // can end up with the same one.
    static const QStringList words{
        QStringLiteral("Apple"),      QStringLiteral("Avocado"),   QStringLiteral("Banana"),
        QStringLiteral("Blackberry"), QStringLiteral("Blueberry"), QStringLiteral("Broccoli"),
        QStringLiteral("Carrot"),     QStringLiteral("Cherry"),    QStringLiteral("Coconut"),
        QStringLiteral("Grape"),      QStringLiteral("Lemon"),     QStringLiteral("Lettuce"),
        QStringLiteral("Mango"),      QStringLiteral("Melon"),     QStringLiteral("Mushroom"),
        QStringLiteral("Onion"),      QStringLiteral("Orange"),    QStringLiteral("Papaya"),
        QStringLiteral("Peach"),      QStringLiteral("Pear"),      QStringLiteral("Pineapple"),
        QStringLiteral("Potato"),     QStringLiteral("Pumpkin"),   QStringLiteral("Raspberry"),
        QStringLiteral("Strawberry"), QStringLiteral("Tomato"),
    };
    return words;
}

// The reference belongs to the locale current at the call and keeps answering for it after a
// switch, so fetch it anew for each use.
const Translations &t() { return LocaleSettings::instance().current(); }

} // namespace kvr
