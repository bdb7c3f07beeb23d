/*
 * Presents several devices as one readable body and counts what has been read. Reading moves
 * through the parts in order with m_current as the place, and seek can move the start only until
 * the first byte has gone out.
 */
#include "cloud/api/send_once_body.h"

#include <QBuffer>

namespace kvr {

SendOnceBody::SendOnceBody(QList<QIODevice *> parts, QObject *parent) : QIODevice(parent), m_parts(std::move(parts))
{
    for (QIODevice *part : std::as_const(m_parts)) {
        part->setParent(this);
        m_size += part->size();
    }
    // Unbuffered keeps QIODevice from reading ahead, which would raise m_read before the bytes
    // were asked for and block a seek too early.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

static QIODevice *bufferOf(const QByteArray &bytes)
{
    auto *buffer = new QBuffer;
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

SendOnceBody::SendOnceBody(const QByteArray &bytes, QObject *parent) : SendOnceBody({bufferOf(bytes)}, parent) {}

bool SendOnceBody::seek(qint64 pos)
{
    if (pos == this->pos())
        return QIODevice::seek(pos);
    if (m_read > 0 || pos < 0 || pos > m_size)
        return false;
    // Nothing read yet: the start moves within the parts.
    qint64 left = pos;
    // With parts of 10 and 5 bytes, seek(12) passes the first, leaves 2 and puts the second at 2;
    // seek(15) runs past both, so nothing is left to read.
    for (m_current = 0; m_current < m_parts.size(); ++m_current) {
        QIODevice *part = m_parts.at(m_current);
        if (left < part->size()) {
            if (!part->seek(left))
                return false;
            break;
        }
        left -= part->size();
    }
    return QIODevice::seek(pos);
}

qint64 SendOnceBody::readData(char *data, qint64 maxSize)
{
    qint64 total = 0;
    while (total < maxSize && m_current < m_parts.size()) {
        QIODevice *part = m_parts.at(m_current);
        if (part->pos() >= part->size()) {
            ++m_current;
            continue;
        }
        const qint64 n = part->read(data + total, maxSize - total);
        // A part that ends before its size (a file cut meanwhile) ends the body short.
        if (n <= 0)
            return total > 0 ? total : -1;
        total += n;
    }
    m_read += total;
    return total;
}

} // namespace kvr
