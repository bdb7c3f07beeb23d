/*
 * Generates a small uncompressed test clip by converting one colour to Y, Cb and Cr and writing
 * the same frame repeatedly.
 */
#pragma once

#include <QColor>
#include <QFile>
#include <QString>

#include <algorithm>

namespace kvr::test {

// Writes a YUV4MPEG2 video of `frames` frames of one colour (4:2:0, limited
// range, BT.601), which libmpv plays without any codec.
inline bool writeSolidY4m(const QString &path, const QColor &colour, int width = 64, int height = 48, int frames = 30,
                          int fps = 10)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const double r = colour.red(), g = colour.green(), b = colour.blue();
    // Rounds to nearest for positive values; 91.48 becomes 91.
    const auto byte = [](double v) { return char(std::clamp(int(v + 0.5), 0, 255)); };
    const char y = byte(16 + 0.257 * r + 0.504 * g + 0.098 * b);
    const char cb = byte(128 - 0.148 * r - 0.291 * g + 0.439 * b);
    const char cr = byte(128 + 0.439 * r - 0.368 * g - 0.071 * b);
    // Each chroma plane is halved both ways, so width and height should be even: 64 by 48 gives
    // 768 bytes.
    const int chroma = (width / 2) * (height / 2);
    QByteArray frame("FRAME\n");
    frame += QByteArray(width * height, y) + QByteArray(chroma, cb) + QByteArray(chroma, cr);
    file.write(QStringLiteral("YUV4MPEG2 W%1 H%2 F%3:1 Ip A1:1 C420jpeg\n").arg(width).arg(height).arg(fps).toLatin1());
    for (int i = 0; i < frames; ++i)
        file.write(frame);
    // Catches a write that failed earlier, such as on a full disk.
    return file.error() == QFile::NoError;
}

} // namespace kvr::test
