/*
 * Answers a drive's WebDAV calls through one lazily built connection and keeps a process-wide
 * table of the auth scheme learnt for an address and account. getClient builds the connection on
 * first use, starting it with the forced or learnt scheme; readDir and isOnline go through it. A
 * successful isOnline writes the scheme the connection settled on into the table, so clients built
 * later for the same address and account start with it. A mutex guards the table, while the
 * connection itself has no lock.
 */
#include "drive/webdav/webdav_client.h"

#include "core/i18n/error_text.h"
#include "core/logging/logger.h"
#include "drive/webdav/webdav_error.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace kvr {

static const Logger log("WebDavClient");

namespace {

// The scheme learnt per drive address and account, for the life of the process.
QMutex g_schemesLock;
// Callers hold g_schemesLock for as long as they use the returned reference or an iterator into
// it.
QHash<QString, DavAuthType> &learntSchemes()
{
    static QHash<QString, DavAuthType> schemes;
    return schemes;
}

QString schemeKey(const QString &url, const QString &user)
{
    // The "/" is added so both spellings of an address share one entry: "host/dav" and "host/dav/"
    // with user "anna" both give "host/dav/#anna".
    QString address = url;
    if (!address.endsWith('/'))
        address += '/';
    return address + '#' + user;
}

QString schemeName(std::optional<DavAuthType> scheme) { return scheme ? enumName(*scheme) : QStringLiteral("none"); }

} // namespace

WebDavClient::WebDavClient(QString key, QString url, QString user, QString password)
    : m_key(std::move(key)), m_url(std::move(url)), m_user(std::move(user)), m_password(std::move(password))
{}

std::optional<DavAuthType> WebDavClient::learntScheme(const QString &url, const QString &user)
{
    QMutexLocker lock(&g_schemesLock);
    const auto it = learntSchemes().constFind(schemeKey(url, user));
    if (it == learntSchemes().constEnd())
        return std::nullopt;
    // The value is copied out before the lock is released, so no iterator outlives it.
    return *it;
}

bool WebDavClient::isBasicAuth(const QString &url, const QString &user)
{
    // An empty optional equals no scheme, so an address not learnt yet gives false.
    return learntScheme(url, user) == DavAuthType::basic;
}

DavConnection &WebDavClient::getClient() const
{
    // A reference into the shared slot: filling it here, even from a const method, fills it for
    // every copy of this client.
    auto &connection = *m_connection;
    if (!connection) {
        std::optional<DavAuthType> scheme = learntScheme(m_url, m_user);
        // A forced Basic wins over whatever was learnt.
        if (m_forceBasic)
            scheme = DavAuthType::basic;
        log.info(QStringLiteral("use ") + schemeName(scheme) + QStringLiteral(" auth type to build the webdav client"));
        QString address = m_url;
        if (!address.endsWith('/'))
            address += '/';
        // deleteLater leaves the destruction to the connection's own event loop, as the last
        // reference may go inside one of its callbacks.
        connection = std::shared_ptr<DavConnection>(new DavConnection(QUrl(address), m_user, m_password, scheme),
                                                    [](DavConnection *c) { c->deleteLater(); });
        if (m_stallTimeout)
            connection->setStallTimeout(*m_stallTimeout);
    }
    return *connection;
}

void WebDavClient::setStallTimeout(std::chrono::milliseconds timeout)
{
    m_stallTimeout = timeout;
    // Without a connection yet, the stored value is applied when getClient builds one.
    if (*m_connection)
        (*m_connection)->setStallTimeout(timeout);
}

void WebDavClient::setBasicAuth()
{
    m_forceBasic = true;
    if (*m_connection)
        (*m_connection)->setScheme(DavAuthType::basic);
    log.info(QStringLiteral("set current client: ") + m_url + QStringLiteral(" to basic auth"));
}

QFuture<QList<DavEntry>> WebDavClient::readDir(const QString &path) const { return getClient().readDir(path); }

QFuture<Resp> WebDavClient::isOnline() const
{
    DavConnection *connection = &getClient();
    // Taken after getClient, which guarantees the slot is filled; the continuations hold it so the
    // connection outlives this client while the listing runs.
    const auto keep = *m_connection;
    const QString url = m_url;
    const QString user = m_user;
    return readDir(QStringLiteral("/"))
        .then(connection,
              [connection, keep, url, user](const QList<DavEntry> &) {
                  const auto scheme = connection->scheme();
                  if (scheme) {
                      QMutexLocker lock(&g_schemesLock);
                      auto &schemes = learntSchemes();
                      const QString k = schemeKey(url, user);
                      // The first scheme learnt stays; later successes don't replace it.
                      if (!schemes.contains(k))
                          schemes.insert(k, *scheme);
                  }
                  log.info(QStringLiteral("当前授权类型是：") + schemeName(scheme));
                  return Resp{0, QStringLiteral("连接成功"), QString()};
              })
        .onFailed(connection,
                  [keep](const Error &e) {
                      log.warning(QStringLiteral("web dav connect error：") + e.message());
                      return Resp{-1, errorText(e), QString()};
                  })
        .onFailed(connection, [keep] {
            // Reached for exceptions that are not an Error, which pass the handler above.
            log.warning(QStringLiteral("web dav connect error：unknown"));
            return Resp{-1, errorText(ErrorKind::other), QString()};
        });
}

QString WebDavClient::toString() const
{
    return QStringLiteral("WebDavClient(key: %1, url: %2, user: %3)").arg(m_key, m_url, m_user);
}

} // namespace kvr
