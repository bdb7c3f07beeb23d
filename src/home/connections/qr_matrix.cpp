/*
 * Encodes a text with libqrencode and copies the result into a matrix that the caller owns.
 */
#include "home/connections/qr_matrix.h"

#include <qrencode.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace kvr {

QrMatrix encodeQrLevelQ(const QString &text)
{
    const QByteArray data = text.toUtf8();
    // The library allocates the code; the deleter frees it on return and on a throw. Version 0
    // asks for the smallest that fits.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(data.size()), reinterpret_cast<const unsigned char *>(data.constData()), 0, QR_ECLEVEL_Q),
        &QRcode_free);
    if (!code)
        throw QrError(QStringLiteral("QR encoding failed: ") + QString::fromLocal8Bit(std::strerror(errno)));
    QrMatrix matrix;
    matrix.size = code->width;
    matrix.modules.resize(qsizetype(code->width) * code->width);
    // Only the lowest bit of each byte tells dark from light; the other bits describe the module's
    // role.
    for (qsizetype i = 0; i < matrix.modules.size(); ++i)
        matrix.modules[i] = (code->data[i] & 1) != 0;
    return matrix;
}

} // namespace kvr
