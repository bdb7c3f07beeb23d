#pragma once

// What the two-host tests share: the answer check for peer commands and the
// files they compare on both sides.

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTest>

#include <algorithm>

// Sends one command to a peer and fails the test unless it answers "ok".
#define PEER_OK(peer, line)                                                                                           \
    do {                                                                                                              \
        const QString peerAnswer_ = (peer).command(line, 30000);                                                      \
        QVERIFY2(peerAnswer_.startsWith(QLatin1String("ok")),                                                         \
                 qPrintable(QStringLiteral("%1 <- %2\n%3").arg(peerAnswer_, QString(line), (peer).tail(4))));         \
    } while (false)

namespace kvr::test::e2e {

inline QByteArray sha256Of(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (file.open(QIODevice::ReadOnly))
        hash.addData(&file);
    return hash.result();
}

// Every regular file below the folder, as relative path → SHA-256.
inline QMap<QString, QByteArray> filesBelow(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), sha256Of(path));
    }
    return files;
}

// A file of `size` bytes of a pattern that depends on `seed`.
inline void writeFile(const QString &path, qint64 size, char seed)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QByteArray block(64 * 1024, 0);
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = char(seed + i * 31 + i / 253);
    for (qint64 left = size; left > 0; left -= block.size())
        QVERIFY(file.write(block.constData(), std::min<qint64>(left, block.size())) > 0);
}

} // namespace kvr::test::e2e
