#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace kvr {

// The forms of a text that depends on a count; a text may lack any of them.
struct PluralForms {
    std::optional<QString> zero;
    std::optional<QString> one;
    std::optional<QString> other;
};

// Chooses the form of a text for a count.
using PluralRule = std::function<QString(qint64 count, const PluralForms &forms)>;

// Cardinal rule of the base locale: 0 takes "zero" and 1 takes "one" when the
// text has them; everything else takes "other" (empty when the text lacks it).
QString baseCardinalRule(qint64 count, const PluralForms &forms);
// Ordinal rule of the base locale: always "other" (empty when missing).
QString baseOrdinalRule(qint64 count, const PluralForms &forms);

// Cardinal rule of the traditional locales: as the base rule, but a text
// without "other" shows the count's decimal text.
QString traditionalCardinalRule(qint64 count, const PluralForms &forms);
// Ordinal rule of the traditional locales: "other", or the count's decimal
// text when it is missing.
QString traditionalOrdinalRule(qint64 count, const PluralForms &forms);

} // namespace kvr
