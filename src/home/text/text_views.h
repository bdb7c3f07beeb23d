#pragma once

#include <QObject>
#include <QVariantMap>

namespace kvr {

class Container;

// What the text views ask of C++ (QML singleton `TextViews`, import
// Qinghedu): a message text as rich text with its links, the tap on a
// link, and a selection of that rich text as plain text.
class TextViews : public QObject {
    Q_OBJECT
public:
    // The colour of the link spans.
    static constexpr const char *linkColor = "#2196f3";

    explicit TextViews(Container &container, QObject *parent = nullptr);

    // {html, links}: the text as rich text for a TextEdit, white space and
    // line breaks kept; each link is an anchor whose href is its index in
    // `links`, the list of the links' texts.
    Q_INVOKABLE QVariantMap render(const QString &text) const;

    // A tap on a link span with its text: only a real http(s) address is
    // handed to the desktop's browser; anything else is answered by a toast.
    Q_INVOKABLE void onSpecialTextTap(const QString &value);

    // A TextEdit's selected rich text as plain text (its line and paragraph
    // separators become line breaks).
    Q_INVOKABLE QString plainText(const QString &selected) const;

private:
    void toast(const QString &text) const;

    Container &m_container;
};

} // namespace kvr
