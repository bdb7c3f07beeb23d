#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace kvr::test {

// `rclone serve webdav` over a fresh temporary folder on a loopback port, with
// Basic authentication for the same account as ApacheDav; stopped when the
// object goes. A second WebDAV server that behaves unlike Apache: it ignores
// "If-None-Match: *" and keeps the partial body of an upload that broke off.
class RcloneDav {
public:
    RcloneDav();
    ~RcloneDav();
    RcloneDav(const RcloneDav &) = delete;
    RcloneDav &operator=(const RcloneDav &) = delete;

    // False (with the reason in error()) when rclone is not installed or did not start.
    bool start();
    void stop();
    QString error() const { return m_error; }
    QString log() const;

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>/"
    QString url() const;
    // The folder the server serves.
    QString dataDir() const;
    void putFile(const QString &relativePath, const QByteArray &bytes) const;
    void makeDir(const QString &relativePath) const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_error;
};

} // namespace kvr::test
