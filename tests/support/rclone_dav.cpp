/*
 * Runs an rclone WebDAV server as a child process over a temporary folder. start() makes the
 * folder, picks a free port and launches the server; the file helpers then write straight to the
 * served folder on disk, not through the server, and log() reads the file the server writes beside
 * it.
 */
#include "rclone_dav.h"

#include "apache_dav.h"
#include "server_process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace kvr::test {

RcloneDav::RcloneDav() = default;

RcloneDav::~RcloneDav() { stop(); }

QString RcloneDav::url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_port); }

// Needs the folder that start() makes: m_dir is null before that. The same holds for putFile,
// makeDir and log.
QString RcloneDav::dataDir() const { return m_dir->path() + QStringLiteral("/data"); }

// QFile does not create missing folders, so they are made first: "a/b.txt" needs data/a. An
// existing file is replaced.
void RcloneDav::putFile(const QString &relativePath, const QByteArray &bytes) const
{
    const QString path = dataDir() + '/' + relativePath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

void RcloneDav::makeDir(const QString &relativePath) const { QDir().mkpath(dataDir() + '/' + relativePath); }

bool RcloneDav::start()
{
    const QString rclone = QStandardPaths::findExecutable(QStringLiteral("rclone"));
    if (rclone.isEmpty()) {
        m_error = QStringLiteral("rclone is not installed (scripts/setup.sh installs it)");
        return false;
    }
    m_dir = std::make_unique<QTemporaryDir>();
    const QString root = m_dir->path();
    QDir(root).mkpath(QStringLiteral("data"));
    // Opening for writing creates an empty file, so rclone reads this one and not the
    // configuration of the user running the tests.
    QFile(root + QStringLiteral("/rclone.conf")).open(QIODevice::WriteOnly);
    m_port = freeLocalPort();

    m_process = std::make_unique<QProcess>();
    // The log goes in as a function, so it is read when called and not now, before the server has
    // written it.
    return startListeningServer(
        *m_process, QStringLiteral("rclone"), rclone,
        {QStringLiteral("serve"), QStringLiteral("webdav"), dataDir(), QStringLiteral("--addr"),
         QStringLiteral("127.0.0.1:%1").arg(m_port), QStringLiteral("--user"), ApacheDav::user(),
         QStringLiteral("--pass"), ApacheDav::password(), QStringLiteral("--config"),
         root + QStringLiteral("/rclone.conf"),
         // files a test puts in its folder are seen at once
         QStringLiteral("--dir-cache-time"), QStringLiteral("0s"), QStringLiteral("--log-file"),
         root + QStringLiteral("/rclone.log"), QStringLiteral("-v")},
        m_port, [this] { return log(); }, m_error);
}

void RcloneDav::stop() { stopServer(m_process.get()); }

QString RcloneDav::log() const
{
    QFile f(m_dir->path() + QStringLiteral("/rclone.log"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

} // namespace kvr::test
