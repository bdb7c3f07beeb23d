#pragma once

#include <QFile>
#include <QList>
#include <QSet>
#include <QString>

#include <unistd.h>

namespace kvr::test {

// Resident size of this process, from /proc/self/statm.
inline qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// The base names (up to ".so") of the shared objects mapped into this process.
inline QSet<QString> mappedLibraries()
{
    QSet<QString> names;
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return names;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype slash = line.lastIndexOf('/');
        const qsizetype so = line.indexOf(".so", slash);
        if (slash >= 0 && so > slash)
            names.insert(QString::fromUtf8(line.mid(slash + 1, so - slash - 1)));
    }
    return names;
}

// TCP states as /proc/net/tcp writes them.
enum class TcpState { established = 0x01, closeWait = 0x08 };

// The sockets of this network namespace whose local port is `port` (the
// server's side of its connections) and whose /proc/net/tcp fields satisfy
// `matches`.
template <typename Matches>
int serverSocketsWhere(quint16 port, Matches matches)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    int count = 0;
    table.readLine(); // the header
    for (QByteArray line = table.readLine(); !line.isEmpty(); line = table.readLine()) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 5)
            continue;
        const QByteArray local = fields[1];
        if (local.mid(local.indexOf(':') + 1).toUShort(nullptr, 16) == port && matches(fields))
            ++count;
    }
    return count;
}

// ... and that are in the state.
inline int serverSocketsIn(quint16 port, TcpState state)
{
    return serverSocketsWhere(port, [state](const QList<QByteArray> &f) { return f[3].toInt(nullptr, 16) == int(state); });
}

// ... and whose sent data the peer has not taken (tx_queue): a server's
// answers that wait.
inline int serverSocketsWithOutput(quint16 port)
{
    return serverSocketsWhere(port, [](const QList<QByteArray> &f) { return f[4].split(':')[0].toUInt(nullptr, 16) > 0; });
}

} // namespace kvr::test
