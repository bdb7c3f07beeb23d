#pragma once

#include "model/error.h"

#include <QList>
#include <QString>

namespace kvr {

// Encoding a text as a QR code failed (too long, out of memory).
class QrError : public Error {
public:
    using Error::Error;
};

// The modules of a QR code, row by row; true is a dark module.
struct QrMatrix {
    int size = 0;
    QList<bool> modules;

    bool dark(int x, int y) const { return x >= 0 && y >= 0 && x < size && y < size && modules[y * size + x]; }
};

// The QR code of a UTF-8 text at error-correction level Q, in the smallest
// version that holds it (8-bit mode). Throws QrError when it cannot be encoded.
QrMatrix encodeQrLevelQ(const QString &text);

} // namespace kvr
