/*
 * Picks the largest unit that the size reaches and divides by it: 1536 bytes become "1.5 KB".
 * Sizes beyond GB stay in GB, so 1024 GB is "1024.0 GB".
 */
#include "home/progress/file_size_text.h"

namespace kvr {

QString readableFileSize(qint64 bytes)
{
    constexpr qint64 kb = 1024;
    constexpr qint64 mb = kb * 1024;
    constexpr qint64 gb = mb * 1024;
    if (bytes < kb)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < mb)
        return QString::number(double(bytes) / kb, 'f', 1) + QStringLiteral(" KB");
    if (bytes < gb)
        return QString::number(double(bytes) / mb, 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(bytes) / gb, 'f', 1) + QStringLiteral(" GB");
}

} // namespace kvr
