#pragma once

#include "model/record/record.h"

#include <QList>
#include <QRegularExpression>
#include <QString>

namespace kvr {

// One piece of a message text as the text view draws it: plain text, or a
// web address drawn as a link.
struct TextSpan {
    QString text;
    bool link = false;
    bool operator==(const TextSpan &) const = default;
};
KVR_RECORD(TextSpan, (text, link))

// The pattern that finds web addresses anywhere in a message text: an http,
// https, ftp or ftps scheme in any case, "://", a host with a 2 to 6 letter
// top-level part, any ports and path parts.
class RegExpUrlText {
public:
    static const QRegularExpression &regExp();

    // The span of one match: its whole text, drawn as a link.
    static TextSpan finishText(const QRegularExpressionMatch &match);
};

// Turns a message text into the spans the view draws.
class MyRegExpSpecialTextSpanBuilder {
public:
    // The text cut into plain pieces and links, in order; joined they give
    // the text back unchanged. No empty spans.
    static QList<TextSpan> build(const QString &text);
};

} // namespace kvr
