/*
 * Turns a text into a module matrix when the text is set and paints that matrix on each repaint.
 * Encoding happens once per change of text, and a failed encoding leaves an empty matrix, which
 * paint() takes as nothing to draw.
 */
#include "home/connections/qr_code_item.h"

#include "core/logging/logger.h"

#include <QPainter>
#include <QPainterPath>

namespace kvr {

static const Logger log("QrCode");

QrCodeItem::QrCodeItem(QQuickItem *parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void QrCodeItem::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // Cleared before encoding, so a failure cannot leave the former text's code on screen.
    m_matrix = {};
    if (!text.isEmpty()) {
        try {
            m_matrix = encodeQrLevelQ(text);
        } catch (const Error &e) {
            log.warning(QStringLiteral("Cannot draw the QR code"), e.message());
        }
    }
    emit textChanged();
    update();
}

void QrCodeItem::paint(QPainter *painter)
{
    if (m_matrix.size == 0)
        return;
    // The square is centred on the longer side: an item of 300 by 200 gets a side of 200, starting
    // at x = 50.
    const qreal side = std::min(width(), height());
    const QRectF square((width() - side) / 2, (height() - side) / 2, side, side);
    painter->fillRect(square, background());
    // A symbol of 21 modules spans 21 + 8 = 29 with its margins; a side of 290 gives m = 10 and an
    // origin 40 inside the square.
    const qreal m = side / (m_matrix.size + 2 * kQuietModules);
    const QPointF origin = square.topLeft() + QPointF(kQuietModules * m, kQuietModules * m);
    QPainterPath path;
    // Dots and bridges overlap; under the default odd-even rule the overlaps would become holes.
    path.setFillRule(Qt::WindingFill);
    for (int y = 0; y < m_matrix.size; ++y) {
        for (int x = 0; x < m_matrix.size; ++x) {
            if (!m_matrix.dark(x, y))
                continue;
            const QPointF topLeft = origin + QPointF(x * m, y * m);
            path.addEllipse(QRectF(topLeft, QSizeF(m, m)));
            // Bridges to the right and downward neighbours join the dots.
            if (m_matrix.dark(x + 1, y))
                path.addRect(QRectF(topLeft + QPointF(m / 2, 0), QSizeF(m, m)));
            // dark() is false outside the symbol, so the last row and column need no test of their
            // own.
            if (m_matrix.dark(x, y + 1))
                path.addRect(QRectF(topLeft + QPointF(0, m / 2), QSizeF(m, m)));
        }
    }
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor::fromRgb(kDark));
    painter->drawPath(path);
}

} // namespace kvr
