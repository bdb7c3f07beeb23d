#pragma once

// What the two-host tests share: their hosts and folders, the answer check
// for peer commands and the files they compare on both sides.

#include "support/host_process.h"
#include "support/test_hosts.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

// Sends one command to a peer and fails the test unless it answers "ok".
#define PEER_OK(peer, line)                                                                                            \
    do {                                                                                                               \
        const QString peerAnswer_ = (peer).command(line, 30000);                                                       \
        QVERIFY2(peerAnswer_.startsWith(QLatin1String("ok")),                                                          \
                 qPrintable(QStringLiteral("%1 <- %2\n%3").arg(peerAnswer_, QString(line), (peer).tail(4))));          \
    } while (false)

namespace kvr::test::e2e {

// The JSON value of a peer's "ok <json>" answer (undefined for an error).
inline QJsonValue answerValue(const QString &answer)
{
    if (!answer.startsWith(QLatin1String("ok ")))
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + answer.mid(3).toUtf8() + QByteArray("]"));
    return doc.array().isEmpty() ? QJsonValue() : doc.array().first();
}

// The texts of a peer's "ok [<json list>]" answer.
inline QStringList answerList(const QString &answer)
{
    QStringList list;
    for (const QJsonValue &v : answerValue(answer).toArray())
        list << v.toString();
    return list;
}

// A property of an item the peer shows, as text.
inline QString prop(HostProcess &peer, const QString &name, const QString &property)
{
    return answerValue(peer.command(QStringLiteral("prop %1 %2").arg(name, property))).toVariant().toString();
}

// The ids of the conversation items the peer shows, in the list's order.
inline QStringList shownMessages(HostProcess &peer)
{
    QStringList ids;
    for (const QString &name : answerList(peer.command(QStringLiteral("names localChatMessage_"))))
        ids << name.mid(QStringLiteral("localChatMessage_").size());
    return ids;
}

// The id of the shown text message with exactly this text.
inline QString textMessageId(HostProcess &peer, const QString &text)
{
    for (const QString &id : shownMessages(peer)) {
        if (prop(peer, QStringLiteral("messageText_") + id, QStringLiteral("text")) == text)
            return id;
    }
    return {};
}

// The id of the shown text `text` once its row is there: the list may
// still be rebuilding right after the text first shows.
inline QString awaitTextMessageId(HostProcess &peer, const QString &text)
{
    QString id;
    const QDeadlineTimer deadline(5000);
    while ((id = textMessageId(peer, text)).isEmpty() && !deadline.hasExpired())
        QTest::qWait(50);
    return id;
}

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

// The test hosts of a two-host test and the folders of its instances: each
// host's home and receive folder, and one folder of files to send.
class PeerHosts {
protected:
    explicit PeerHosts(const QString &subnet) : m_hosts(subnet)
    {
        // With KVR_PEER_LOG_DIR set, the instances' homes (their own logs
        // among them) are kept for a look afterwards too.
        if (qEnvironmentVariableIsSet("KVR_PEER_LOG_DIR")) {
            m_dir.setAutoRemove(false);
            qInfo().noquote() << "Homes kept in" << m_dir.path();
        }
    }

    QString home(const QString &host) const { return m_dir.filePath(QStringLiteral("home-") + host); }
    QString receiveDir(const QString &host) const { return m_dir.filePath(QStringLiteral("received-") + host); }
    QString sourceDir() const { return m_dir.filePath(QStringLiteral("source")); }
    bool foldersValid() const { return m_dir.isValid(); }

    // A whole instance of the application (qml_peer) on the host.
    std::unique_ptr<HostProcess> startPeer(const QString &host, const QString &alias, const QStringList &extraArgs = {})
    {
        return startPeerProgram(host, QCoreApplication::applicationDirPath() + QStringLiteral("/qml_peer"),
                                QStringList{QStringLiteral("--home"), home(host), QStringLiteral("--alias"), alias,
                                            QStringLiteral("--receive-dir"), receiveDir(host)} +
                                    extraArgs);
    }

    // The program that runs qml_peer on the host (qml_peer itself, or a
    // wrapper that runs it): the test fails when it does not end cleanly.
    std::unique_ptr<HostProcess> startPeerProgram(const QString &host, const QString &program, const QStringList &args)
    {
        auto peer = std::make_unique<HostProcess>(m_hosts.ns(host), program, args);
        peer->expectCleanExit();
        return peer;
    }

    // Hosts "a" and "b" with one instance each, both up and each in the
    // other's nearby list. Fails the calling test otherwise.
    void startPeerPair(std::unique_ptr<HostProcess> &a, const QString &aliasA, std::unique_ptr<HostProcess> &b,
                       const QString &aliasB)
    {
        QVERIFY(foldersValid());
        QVERIFY(m_hosts.create({QStringLiteral("a"), QStringLiteral("b")}));
        startPeersOnHosts(a, aliasA, b, aliasB);
    }

    // The same on hosts "a" and "b" already made, each instance started
    // with `extraArgs` too.
    void startPeersOnHosts(std::unique_ptr<HostProcess> &a, const QString &aliasA, std::unique_ptr<HostProcess> &b,
                           const QString &aliasB, const QStringList &extraArgs = {})
    {
        QDir().mkpath(receiveDir(QStringLiteral("a")));
        QDir().mkpath(receiveDir(QStringLiteral("b")));
        a = startPeer(QStringLiteral("a"), aliasA, extraArgs);
        b = startPeer(QStringLiteral("b"), aliasB, extraArgs);
        QVERIFY2(a->waitFor(QStringLiteral("ready"), 20000).startsWith(QLatin1String("ready")), qPrintable(a->tail()));
        QVERIFY2(b->waitFor(QStringLiteral("ready"), 20000).startsWith(QLatin1String("ready")), qPrintable(b->tail()));
        QVERIFY(a->command(QStringLiteral("waitdevice ") + aliasB + QStringLiteral(" 10000"), 15000)
                    .startsWith(QLatin1String("ok")));
        QVERIFY(b->command(QStringLiteral("waitdevice ") + aliasA + QStringLiteral(" 10000"), 15000)
                    .startsWith(QLatin1String("ok")));
    }

    TestHosts m_hosts;

private:
    QTemporaryDir m_dir;
};

} // namespace kvr::test::e2e
