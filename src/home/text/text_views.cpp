/*
 * Turns a message text into rich text with links, answers a tap on a link and turns a selection
 * back into plain text. render() puts a link's index into the href and its address into the
 * returned list at that index. A tapped text is checked again before the desktop gets it.
 */
#include "home/text/text_views.h"

#include "core/i18n/translations.h"
#include "core/logging/logger.h"
#include "core/navigation/overlay_notifier.h"
#include "core/state/container.h"
#include "core/util/regex_utils.h"
#include "core/util/web_link.h"
#include "home/text/reg_exp_url_text.h"
#include "home/text/text_view_texts.h"

#include <QDesktopServices>
#include <QUrl>

namespace kvr {

static const Logger log("TextPreviewWidget");

namespace {

// Escaped for rich text, with its line breaks as <br>.
QString richText(const QString &text)
{
    // Escaping comes first; done last, it would turn the inserted break tags into visible text.
    QString html = text.toHtmlEscaped();
    // The pair is replaced before the single characters, or one Windows line end would become two
    // breaks.
    html.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    html.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return html;
}

} // namespace

TextViews::TextViews(Container &container, QObject *parent) : QObject(parent), m_container(container) {}

RenderedText TextViews::render(const QString &text) const
{
    QString html = QStringLiteral("<span style=\"white-space:pre-wrap\">");
    QStringList links;
    for (const TextSpan &span : MyRegExpSpecialTextSpanBuilder::build(text)) {
        if (!span.link) {
            html += richText(span.text);
            continue;
        }
        // The index is the list's size before the append, so the first link is 0. Colour and text
        // go in through one arg() call, so a "%3" inside the message is not taken for a
        // placeholder.
        html += QStringLiteral("<a href=\"%1\" style=\"color:%2;text-decoration:none\">%3</a>")
                    .arg(links.size())
                    .arg(QLatin1String(linkColor), richText(span.text));
        links.append(span.text);
    }
    html += QStringLiteral("</span>");
    return {html, links};
}

void TextViews::onSpecialTextTap(const QString &value)
{
    const QString trimmed = value.trimmed();
    // The pattern that draws links also matches ftp addresses, so being drawn as a link is not
    // enough to be opened.
    if (!RegVal::hasMatch(trimmed) || !WebLink::isWebLink(trimmed)) {
        toast(t().text(texts::linkNotAnAddress) + trimmed);
        return;
    }
    if (!QDesktopServices::openUrl(QUrl(trimmed, QUrl::StrictMode))) {
        log.warning(QStringLiteral("The desktop could not open the link"));
        toast(t().text(texts::linkCannotOpen) + value);
    }
}

QString TextViews::plainText(const QString &selected) const
{
    QString text = selected;
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

void TextViews::toast(const QString &text) const { m_container.read(overlayProvider).showToast(text); }

} // namespace kvr
