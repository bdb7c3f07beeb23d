#pragma once

#include "home/connections/qr_matrix.h"

#include <QColor>
#include <QQuickPaintedItem>

namespace kvr {

// Draws the QR code of `text` (level Q) as scanners read it in every theme:
// dark modules on a light square that fills the item, with a quiet zone of
// four modules around the symbol. Each dark module is a round dot, joined
// smoothly to its dark neighbours.
class QrCodeItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // The light square's colour, for what is drawn over the code (the logo's backing).
    Q_PROPERTY(QColor background READ background CONSTANT)
    // The number of the symbol's modules per side (the quiet zone not
    // counted); 0 while there is no code.
    Q_PROPERTY(int moduleCount READ moduleCount NOTIFY textChanged)
public:
    explicit QrCodeItem(QQuickItem *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    static QColor background() { return QColor::fromRgb(kLight); }
    int moduleCount() const { return m_matrix.size; }

    void paint(QPainter *painter) override;

signals:
    void textChanged();

private:
    // The light margin around the symbol, in modules.
    static constexpr int kQuietModules = 4;
    static constexpr QRgb kLight = 0xffffffff;
    static constexpr QRgb kDark = 0xff000000;

    QString m_text;
    QrMatrix m_matrix;
};

} // namespace kvr
