/*
 * Makes a batch of random UUIDs by filling one buffer of random words and cutting it into slices
 * of 16 bytes.
 */
#include "core/util/uuids.h"

#include <QList>
#include <QRandomGenerator>
#include <QUuid>

namespace kvr {

QStringList newUuids(qsizetype count)
{
    QStringList uuids;
    if (count <= 0)
        return uuids;
    QList<quint32> words(count * 4);
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    uuids.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        // Slice i starts at word 4 * i: for count 3 the buffer has 12 words and the last slice
        // takes words 8 to 11.
        QByteArray bytes(reinterpret_cast<const char *>(words.constData() + 4 * i), 16);
        bytes[6] = char((bytes[6] & 0x0f) | 0x40); // version 4
        bytes[8] = char((bytes[8] & 0x3f) | 0x80); // the RFC 4122 variant
        uuids << QUuid::fromRfc4122(bytes).toString(QUuid::WithoutBraces);
    }
    return uuids;
}

} // namespace kvr
