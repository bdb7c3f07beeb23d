#pragma once

#include <QObject>
#include <QStringList>

namespace kvr {

class Container;

// A message text as a TextEdit draws it (QML: `renderedText`): `html` is the
// text as rich text, white space and line breaks kept, each link an anchor
// whose href is its index in `links`, the list of the links' texts.
struct RenderedText {
    Q_GADGET
    Q_PROPERTY(QString html MEMBER html CONSTANT)
    Q_PROPERTY(QStringList links MEMBER links CONSTANT)
public:
    QString html;
    QStringList links;

    bool operator==(const RenderedText &) const = default;
};

// What the text views ask of C++ (QML singleton `TextViews`, import
// Qinghedu): a message text as rich text with its links, the tap on a
// link, and a selection of that rich text as plain text.
class TextViews : public QObject {
    Q_OBJECT
public:
    // The colour of the link spans.
    static constexpr const char *linkColor = "#2196f3";

    explicit TextViews(Container &container, QObject *parent = nullptr);

    // The text as rich text with its links.
    Q_INVOKABLE kvr::RenderedText render(const QString &text) const;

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
