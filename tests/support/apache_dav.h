#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace kvr::test {

// An unprivileged Apache 2.4 WebDAV server on two loopback ports, with the
// modules a stock Debian apache2 loads (mod_dir too), configured in a fresh
// temporary folder and stopped when the object goes. Locations (each
// holds its own folder under dataDir()):
//   /basic/     DAV, Basic authentication
//   /digest/    DAV, Digest authentication
//   /nodav/     Basic authentication, no DAV (PROPFIND and PUT answer 405)
//   /nodelete/  DAV, Basic authentication, DELETE answers 403
//   /denied/    DAV, every request refused with 403
//   /gzip/      DAV, Basic authentication, answers compressed with gzip
//   /moved/     302 to /basic/ on the same origin
//   /away/      302 to /basic/ on the second port (another origin)
// Every location takes the account user() with password().
// The access log notes each request's server port, request line, status and
// Authorization header.
class ApacheDav {
public:
    ApacheDav();
    ~ApacheDav();
    ApacheDav(const ApacheDav &) = delete;
    ApacheDav &operator=(const ApacheDav &) = delete;

    // False (with the reason in error()) when Apache is not installed or did not start.
    bool start();
    void stop();
    QString errorLog() const;
    QString error() const { return m_error; }

    static QString user() { return QStringLiteral("alice"); }
    static QString password() { return QStringLiteral("s3cret:pa ss"); }

    quint16 port() const { return m_port; }
    quint16 otherPort() const { return m_otherPort; }
    // "http://127.0.0.1:<port>/<location>/"
    QString url(const QString &location) const;

    // The folder on disk behind a location (such as "basic").
    QString dataDir(const QString &location) const;
    // Writes a file below a location's folder (folders created), readable and
    // writable by the server.
    void putFile(const QString &location, const QString &relativePath, const QByteArray &bytes) const;
    // Makes a folder below a location's folder, owned by the server.
    void makeDir(const QString &location, const QString &relativePath) const;
    // Gives the server the files a test wrote below a location's folder.
    void handOver(const QString &location) const;

    // The access log lines written so far (waits briefly for the log to settle).
    QStringList accessLog() const;
    void clearAccessLog() const;

private:
    void writeConfig();
    void own(const QString &path) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    quint16 m_otherPort = 0;
    QString m_error;
};

} // namespace kvr::test
