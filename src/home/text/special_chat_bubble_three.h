#pragma once

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>

namespace kvr {

// The painter of a message bubble (QML type `SpecialChatBubbleThree`, import
// Qinghedu): a body with rounded corners and no tail, filled with
// `color`, leaving a 10-wide margin on the right for the top-right alignment
// (this device's messages) and on the left otherwise.
class SpecialChatBubbleThree : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment NOTIFY alignmentChanged)
public:
    explicit SpecialChatBubbleThree(QQuickItem *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);

    // The body's outline in a paint area of this size: every corner a
    // quadratic curve over 20 horizontally and 15 vertically.
    static QPainterPath outline(const QSizeF &size, bool topRight);

    void paint(QPainter *painter) override;

signals:
    void colorChanged();
    void alignmentChanged();

private:
    QColor m_color;
    Qt::Alignment m_alignment = Qt::AlignTop | Qt::AlignLeft;
};

} // namespace kvr
