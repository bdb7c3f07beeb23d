/*
 * Cuts a message text into plain pieces and links by walking the pattern's matches from left to
 * right and copying out what lies between them.
 */
#include "home/text/reg_exp_url_text.h"

namespace kvr {

const QRegularExpression &RegExpUrlText::regExp()
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(((((H|h)(T|t)|(F|f))(T|t)(P|p)((S|s)?))\://)(www.|[a-zA-Z0-9].)[a-zA-Z0-9\-\.]+\.[a-zA-Z]{2,6}(\:[0-9]{1,5})*(/($|[a-zA-Z0-9\.\,\;\?\'\\\+&amp;%\$#\=~_\-@]+))*)"));
    return pattern;
}

TextSpan RegExpUrlText::finishText(const QRegularExpressionMatch &match) { return TextSpan{match.captured(0), true}; }

QList<TextSpan> MyRegExpSpecialTextSpanBuilder::build(const QString &text)
{
    QList<TextSpan> spans;
    // The end of the last link taken. In a text of 25 characters with one link from 4 to 21, the
    // plain pieces are 0 to 4 and 21 to 25.
    qsizetype done = 0;
    auto it = RegExpUrlText::regExp().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedLength(0) == 0)
            continue;
        if (match.capturedStart(0) > done)
            spans.append(TextSpan{text.mid(done, match.capturedStart(0) - done), false});
        spans.append(RegExpUrlText::finishText(match));
        done = match.capturedEnd(0);
    }
    if (done < text.size())
        spans.append(TextSpan{text.mid(done), false});
    return spans;
}

} // namespace kvr
