/*
 * Picks the form of a text for a count; the base and traditional rules differ only in what stands
 * in for a missing form, an empty text or the count's digits.
 */
#include "core/i18n/plural_rules.h"

namespace kvr {

namespace {

std::optional<QString> cardinalForm(qint64 count, const PluralForms &forms)
{
    if (count == 0 && forms.zero)
        return forms.zero;
    if (count == 1 && forms.one)
        return forms.one;
    // A count of 0 without a "zero" form lands here, not at "one".
    return forms.other;
}

} // namespace

QString baseCardinalRule(qint64 count, const PluralForms &forms)
{
    return cardinalForm(count, forms).value_or(QString());
}

QString baseOrdinalRule(qint64, const PluralForms &forms) { return forms.other.value_or(QString()); }

QString traditionalCardinalRule(qint64 count, const PluralForms &forms)
{
    return cardinalForm(count, forms).value_or(QString::number(count));
}

QString traditionalOrdinalRule(qint64 count, const PluralForms &forms)
{
    return forms.other.value_or(QString::number(count));
}

} // namespace kvr
