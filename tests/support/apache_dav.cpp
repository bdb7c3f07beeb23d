/*
 * Runs a throwaway Apache for WebDAV tests. start() creates a temporary folder, picks two ports,
 * writes the password files and the configuration, and launches the server as a child process. The
 * folder holds the served data, the lock database and the logs, so the methods that touch files
 * need start() to have created it. When the tests run as root the server works under another
 * account, and what a test writes must change owner before the server can modify it.
 */
#include "apache_dav.h"
#include "server_process.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDirIterator>
#include <QThread>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvr::test {

namespace {

const QString kApache = QStringLiteral("/usr/sbin/apache2");
const QString kModules = QStringLiteral("/usr/lib/apache2/modules");
// Used both as AuthName and inside the digest hash. The two must agree, or no digest login
// succeeds.
const QString kRealm = QStringLiteral("drive");

// Replaces any earlier content. A short write and a failed one (-1) both give false.
bool writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

} // namespace

ApacheDav::ApacheDav() = default;

ApacheDav::~ApacheDav() { stop(); }

QString ApacheDav::url(const QString &location) const
{
    return QStringLiteral("http://127.0.0.1:%1/%2/").arg(m_port).arg(location);
}

QString ApacheDav::dataDir(const QString &location) const
{
    return m_dir->path() + QStringLiteral("/data/") + location;
}

void ApacheDav::own(const QString &path) const
{
    // Only root can give files away. Otherwise the server runs as the test's own user and already
    // owns them.
    if (geteuid() != 0)
        return;
    const passwd *pw = getpwnam("nobody");
    const group *gr = getgrnam("nogroup");
    if (!pw || !gr)
        return;
    const QByteArray native = QFile::encodeName(path);
    (void)::chown(native.constData(), pw->pw_uid, gr->gr_gid);
}

void ApacheDav::putFile(const QString &location, const QString &relativePath, const QByteArray &bytes) const
{
    const QString path = dataDir(location) + '/' + relativePath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    writeText(path, bytes);
    // Hands over the whole location, not just the file: for "a/b.txt" the folder "a" may be new as
    // well.
    handOver(location);
}

void ApacheDav::makeDir(const QString &location, const QString &relativePath) const
{
    QDir().mkpath(dataDir(location) + '/' + relativePath);
    handOver(location);
}

void ApacheDav::handOver(const QString &location) const
{
    const QString root = dataDir(location);
    // The iterator below does not return the root itself. It is asked for hidden entries because
    // AllEntries alone leaves out dot files.
    own(root);
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        own(it.next());
}

// Needs the folder and both ports, which end up in the text.
void ApacheDav::writeConfig()
{
    const QString root = m_dir->path();
    const QByteArray u = user().toUtf8();
    const QByteArray pass = password().toUtf8();
    // One line per account: the name, then {SHA} and the Base64 of the password's SHA-1, a format
    // Apache reads and Qt can produce alone.
    writeText(root + "/htpasswd",
              u + ":{SHA}" + QCryptographicHash::hash(pass, QCryptographicHash::Sha1).toBase64() + '\n');
    // The digest file holds name, realm and the MD5 of "name:realm:password". Only the hash is
    // stored, so a colon in the password cannot upset the fields.
    writeText(root + "/htdigest",
              u + ':' + kRealm.toUtf8() + ':' +
                  QCryptographicHash::hash(u + ':' + kRealm.toUtf8() + ':' + pass, QCryptographicHash::Md5).toHex() +
                  '\n');

    const QString basicAuth = QStringLiteral("  AuthType Basic\n  AuthName %1\n  AuthBasicProvider file\n"
                                             "  AuthUserFile %2/htpasswd\n")
                                  .arg(kRealm, root);
    QString conf;
    // One server listens on both ports, so each location is reachable through two origins.
    conf += QStringLiteral("ServerRoot \"%1\"\nServerName 127.0.0.1\nListen 127.0.0.1:%2\nListen 127.0.0.1:%3\n")
                .arg(root)
                .arg(m_port)
                .arg(m_otherPort);
    conf += QStringLiteral("PidFile %1/httpd.pid\nErrorLog %1/logs/error.log\nLogLevel warn\n").arg(root);
    // The modules a stock Debian apache2 enables, as people run it (mod_dir
    // among them: it answers 301 to a folder addressed without its trailing
    // slash), and the ones a WebDAV server adds.
    for (const char *m : {"mpm_event",  "access_compat", "alias",      "auth_basic",  "authn_core", "authn_file",
                          "authz_core", "authz_host",    "authz_user", "autoindex",   "deflate",    "dir",
                          "env",        "filter",        "mime",       "negotiation", "reqtimeout", "setenvif",
                          "status",     "auth_digest",   "dav",        "dav_fs"})
        conf += QStringLiteral("LoadModule %1_module %2/mod_%1.so\n").arg(QString::fromLatin1(m), kModules);
    // An absolute path, since Apache would look for a relative one under ServerRoot, the temporary
    // folder.
    conf += QStringLiteral("TypesConfig /etc/mime.types\n");
    // Apache refuses to serve as root. These names must match the ones in own().
    if (geteuid() == 0)
        conf += QStringLiteral("User nobody\nGroup nogroup\n");
    // arg() replaces only numbered markers, so Apache's own %r and %>s pass through. %{local}p
    // logs the port a request really arrived on, which tells the two origins apart.
    conf +=
        QStringLiteral("LogFormat \"%{local}p %r %>s auth=%{Authorization}i\" dav\nCustomLog %1/logs/access.log dav\n"
                       "DavLockDB %1/lock/davlock\nDocumentRoot %1/data\n"
                       "Timeout 1200\nLimitRequestBody 0\n"
                       "<Directory />\n  Require all denied\n</Directory>\n"
                       "<Directory %1/data>\n  Require all granted\n</Directory>\n")
            .arg(root);
    conf += QStringLiteral("<Location /basic/>\n  Dav On\n") + basicAuth +
        QStringLiteral("  Require valid-user\n</Location>\n");
    conf +=
        QStringLiteral("<Location /digest/>\n  Dav On\n  AuthType Digest\n  AuthName %1\n  AuthDigestDomain /digest/\n"
                       "  AuthDigestProvider file\n  AuthUserFile %2/htdigest\n  Require valid-user\n</Location>\n")
            .arg(kRealm, root);
    conf += QStringLiteral("<Location /nodav/>\n") + basicAuth + QStringLiteral("  Require valid-user\n</Location>\n");
    // Require lines side by side are alternatives by default, so a valid user could still delete.
    // RequireAll makes both conditions count.
    conf +=
        QStringLiteral("<Location /nodelete/>\n  Dav On\n") + basicAuth +
        QStringLiteral(
            "  <RequireAll>\n    Require valid-user\n    Require not method DELETE\n  </RequireAll>\n</Location>\n");
    conf += QStringLiteral("<Location /denied/>\n  Dav On\n") + basicAuth +
        QStringLiteral("  Require all denied\n</Location>\n");
    // The filter compresses only for clients that send Accept-Encoding with gzip.
    conf += QStringLiteral("<Location /gzip/>\n  Dav On\n") + basicAuth +
        QStringLiteral("  Require valid-user\n  SetOutputFilter DEFLATE\n</Location>\n");
    // Redirect keeps the rest of the path: /moved/a.txt leads to /basic/a.txt.
    conf += QStringLiteral("Redirect 302 /moved/ http://127.0.0.1:%1/basic/\n").arg(m_port);
    conf += QStringLiteral("Redirect 302 /away/ http://127.0.0.1:%1/basic/\n").arg(m_otherPort);
    writeText(root + "/httpd.conf", conf.toUtf8());
}

bool ApacheDav::start()
{
    if (!QFileInfo::exists(kApache) || !QFileInfo::exists(kModules + "/mod_dav_fs.so")) {
        m_error = QStringLiteral("Apache with mod_dav is not installed (scripts/setup.sh installs it)");
        return false;
    }
    // Under /tmp itself: the server's own user must reach the folder, and the
    // isolated home of a test is private to the test's user.
    m_dir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/kvr-dav-XXXXXX"));
    // QTemporaryDir gives access to its owner alone, so the mode is widened for the server's
    // account.
    const QString root = m_dir->path();
    ::chmod(QFile::encodeName(root).constData(), 0755);
    for (const char *d :
         {"logs", "lock", "data/basic", "data/digest", "data/nodav", "data/nodelete", "data/gzip", "data/denied"})
        QDir(root).mkpath(QString::fromLatin1(d));
    // The logs folder keeps its owner, because Apache opens its logs before it switches user.
    own(root + "/lock");
    for (const char *d : {"basic", "digest", "nodav", "nodelete", "gzip", "denied"})
        handOver(QString::fromLatin1(d));
    m_port = freeLocalPort();
    // Nothing holds the first port yet, so the same number may come up again.
    do
        m_otherPort = freeLocalPort();
    while (m_otherPort == m_port);
    writeConfig();

    m_process = std::make_unique<QProcess>();
    // FOREGROUND keeps Apache from detaching, so the QProcess stays tied to the running server.
    return startListeningServer(
        *m_process, QStringLiteral("apache2"), kApache,
        {QStringLiteral("-f"), root + "/httpd.conf", QStringLiteral("-DFOREGROUND")}, m_port,
        [root] {
            QFile log(root + "/logs/error.log");
            log.open(QIODevice::ReadOnly);
            return QString::fromUtf8(log.readAll());
        },
        m_error);
}

// The pointer is null if start() gave up early or was never called, and the destructor calls this
// again after a manual stop.
void ApacheDav::stop() { stopServer(m_process.get()); }

QStringList ApacheDav::accessLog() const
{
    QThread::msleep(50);
    QFile f(m_dir->path() + "/logs/access.log");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // A request without credentials reads like "8080 PROPFIND /basic/ HTTP/1.1 401 auth=-". The
    // empty piece after the last newline is dropped.
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

QString ApacheDav::errorLog() const
{
    QFile f(m_dir->path() + "/logs/error.log");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

void ApacheDav::clearAccessLog() const
{
    QThread::msleep(100); // the server notes a request after its answer went out
    QFile f(m_dir->path() + "/logs/access.log");
    // Emptied in place, not deleted: Apache keeps the file open for appending and would go on
    // writing to a removed one.
    f.resize(0);
}

} // namespace kvr::test
