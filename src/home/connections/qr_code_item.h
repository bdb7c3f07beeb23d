#pragma once

#include "home/connections/qr_matrix.h"

#include <QColor>
#include <QQuickPaintedItem>

namespace kvr {

// Draws the QR code of `text` (level Q) filling the item's width: each dark
// module a round dot, joined smoothly to its dark neighbours.
class QrCodeItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    // The number of modules per side; 0 while there is no code.
    Q_PROPERTY(int moduleCount READ moduleCount NOTIFY textChanged)
public:
    explicit QrCodeItem(QQuickItem *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    int moduleCount() const { return m_matrix.size; }

    void paint(QPainter *painter) override;

signals:
    void textChanged();
    void colorChanged();

private:
    QString m_text;
    QColor m_color = Qt::black;
    QrMatrix m_matrix;
};

} // namespace kvr
