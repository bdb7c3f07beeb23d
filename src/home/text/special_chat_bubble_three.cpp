/*
 * Paints a message bubble by filling one closed path with the colour. The setters ignore an
 * unchanged value; a new one is announced and schedules a repaint, for which paint() builds the
 * outline afresh from the item's current size.
 */
#include "home/text/special_chat_bubble_three.h"

#include <QPainter>

namespace kvr {

SpecialChatBubbleThree::SpecialChatBubbleThree(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void SpecialChatBubbleThree::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    emit colorChanged();
    update();
}

void SpecialChatBubbleThree::setAlignment(Qt::Alignment alignment)
{
    if (alignment == m_alignment)
        return;
    m_alignment = alignment;
    emit alignmentChanged();
    update();
}

QPainterPath SpecialChatBubbleThree::outline(const QSizeF &size, bool topRight)
{
    const qreal w = size.width();
    const qreal h = size.height();
    // At a width of 200 the body runs from 0 to 190 for topRight and from 10 to 200 otherwise.
    const qreal left = topRight ? 0 : 10;
    const qreal right = topRight ? w - 10 : w;
    QPainterPath path;
    path.moveTo(left + 20, 0);
    path.quadTo(left, 0, left, 15);
    path.lineTo(left, h - 15);
    path.quadTo(left, h, left + 20, h);
    path.lineTo(right - 20, h);
    path.quadTo(right, h, right, h - 15);
    path.lineTo(right, 15);
    path.quadTo(right, 0, right - 20, 0);
    // The path began where the top left corner ends, so closing it draws the top edge.
    path.closeSubpath();
    return path;
}

void SpecialChatBubbleThree::paint(QPainter *painter)
{
    // Filling the outline is the box filled under a clip to it, with smooth edges.
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(outline(size(), m_alignment.testFlag(Qt::AlignRight)), m_color);
}

} // namespace kvr
