#include "rclone_dav.h"

#include "apache_dav.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>

namespace kvr::test {

namespace {

quint16 freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace

RcloneDav::RcloneDav() = default;

RcloneDav::~RcloneDav()
{
    stop();
}

QString RcloneDav::url() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_port);
}

QString RcloneDav::dataDir() const
{
    return m_dir->path() + QStringLiteral("/data");
}

void RcloneDav::putFile(const QString &relativePath, const QByteArray &bytes) const
{
    const QString path = dataDir() + '/' + relativePath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

void RcloneDav::makeDir(const QString &relativePath) const
{
    QDir().mkpath(dataDir() + '/' + relativePath);
}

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
    QFile(root + QStringLiteral("/rclone.conf")).open(QIODevice::WriteOnly);
    m_port = freePort();

    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process->start(rclone, {QStringLiteral("serve"), QStringLiteral("webdav"), dataDir(),
                              QStringLiteral("--addr"), QStringLiteral("127.0.0.1:%1").arg(m_port),
                              QStringLiteral("--user"), ApacheDav::user(), QStringLiteral("--pass"),
                              ApacheDav::password(), QStringLiteral("--config"), root + QStringLiteral("/rclone.conf"),
                              // files a test puts in its folder are seen at once
                              QStringLiteral("--dir-cache-time"), QStringLiteral("0s"),
                              QStringLiteral("--log-file"), root + QStringLiteral("/rclone.log"), QStringLiteral("-v")});
    if (!m_process->waitForStarted(5000)) {
        m_error = QStringLiteral("rclone did not start: ") + m_process->errorString();
        return false;
    }
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        if (m_process->state() != QProcess::Running) {
            m_error = QStringLiteral("rclone ended at start: ") + log();
            return false;
        }
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        if (probe.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    m_error = QStringLiteral("rclone did not listen within 15 s");
    return false;
}

void RcloneDav::stop()
{
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    m_process->terminate();
    if (!m_process->waitForFinished(10000)) {
        m_process->kill();
        m_process->waitForFinished(3000);
    }
}

QString RcloneDav::log() const
{
    QFile f(m_dir->path() + QStringLiteral("/rclone.log"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

} // namespace kvr::test
