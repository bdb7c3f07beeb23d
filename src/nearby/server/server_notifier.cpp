#include "nearby/server/server_notifier.h"

#include "core/identity/security_notifier.h"
#include "core/logging/logger.h"
#include "core/settings/settings_notifier.h"
#include "core/util/alias_generator.h"
#include "nearby/device_full_info.h"
#include "nearby/discovery/multicast_service.h"
#include "nearby/http/http_client_set.h"

#include <QPointer>
#include <QPromise>

namespace kvr {

static const Logger log("Server");

ServerNotifier::ServerNotifier() : m_receive(*this), m_send(*this) {}

ServerNotifier::~ServerNotifier()
{
    if (state() && state()->httpServer)
        state()->httpServer->close();
}

QFuture<std::optional<ServerState>> ServerNotifier::startServer(const QString &alias, bool https, int port)
{
    if (state() || m_starting) {
        log.info(QStringLiteral("Server already running."));
        return QtFuture::makeReadyFuture(std::optional<ServerState>());
    }
    QString name = alias.trimmed();
    if (name.isEmpty())
        name = generateRandomAlias();
    if (port < 0 || port > 65535)
        port = 53317;

    const StoredSecurityContext security = container().read(securityProvider).state();
    const QString showToken = container().read(settingsProvider).state().showToken;
    HttpRouter router;
    m_receive.installRoutes(router, {name, security.certificateHash, https, port, showToken});
    m_send.installRoutes(router, {name, security.certificateHash});

    log.info(QStringLiteral("Starting server..."));
    HttpServerConfig config;
    config.port = quint16(port);
    config.https = https;
    config.privateKeyPem = security.privateKey.toUtf8();
    config.certificatePem = security.certificate.toUtf8();
    // A sender gives up on an upload whose bytes stopped moving after this
    // time; the receiving side does not wait for it any longer.
    config.streamTimeout = container().read(transferStallProvider);
    // Devices this one keeps and browsers the person accepted find room
    // whatever strangers hold.
    config.knownAddress = [self = QPointer<ServerNotifier>(this)](const QString &ip) {
        return self && self->m_send.knownAddress(ip);
    };
    m_starting = true;
    return HttpServer::start(config, std::move(router))
        .then(this,
              [this, name, https](std::shared_ptr<HttpServer> server) {
                  m_starting = false;
                  ServerState next{server, name, server->port(), https};
                  setState(next);
                  log.info(QStringLiteral("Server started. (Port: %1, %2)")
                               .arg(next.port)
                               .arg(https ? QStringLiteral("HTTPS only") : QStringLiteral("HTTP only")));
                  // The peers that know this device on the port it served on
                  // before listen on their own, where its announcements on
                  // the new one never reach: they are told.
                  if (m_servedPort != 0 && next.port != m_servedPort)
                      container().read(multicastProvider)->tellKnownPeers();
                  m_servedPort = next.port;
                  emit startEnded();
                  return std::optional<ServerState>(next);
              })
        .onFailed(this, [this](const std::exception &e) -> std::optional<ServerState> {
            m_starting = false;
            log.warning(QStringLiteral("Server could not start"), QString::fromUtf8(e.what()));
            emit startEnded();
            throw; // the caller shows the error
        });
}

QFuture<void> ServerNotifier::stopServer()
{
    log.info(QStringLiteral("Stopping server..."));
    if (!state()) {
        log.info(QStringLiteral("Server stopped."));
        return QtFuture::makeReadyFuture();
    }
    auto server = state()->httpServer;
    setState(std::nullopt);
    return server->close().then(this, [server] { log.info(QStringLiteral("Server stopped.")); });
}

QFuture<std::optional<ServerState>> ServerNotifier::restartServer(const QString &alias, bool https, int port)
{
    return stopServer().then(this, [this, alias, https, port] { return startServer(alias, https, port); }).unwrap();
}

QFuture<std::optional<ServerState>> ServerNotifier::startServerFromSettings()
{
    const auto &settings = container().read(settingsProvider).state();
    const QString alias = container().read(deviceFullInfoProvider).state().alias;
    return startServer(alias, settings.https, settings.port);
}

QFuture<std::optional<ServerState>> ServerNotifier::restartServerFromSettings()
{
    return stopServer().then(this, [this] { return startServerFromSettings(); }).unwrap();
}

void ServerNotifier::restartFromSettings()
{
    restartServerFromSettings().onFailed(this, [](const std::exception &e) {
        log.warning(QStringLiteral("Server restart failed"), QString::fromUtf8(e.what()));
        return std::optional<ServerState>();
    });
}

void ServerNotifier::updateState(const std::function<ServerState(const ServerState &)> &fn)
{
    if (!state())
        return;
    setState(fn(*state()));
}

void ServerNotifier::changeState(const std::function<void(ServerState &)> &fn)
{
    if (!state())
        return;
    mutateState([&fn](std::optional<ServerState> &current) { fn(*current); });
}

void ServerNotifier::acceptFileRequest(const QMap<QString, QString> &selection)
{
    m_receive.session().acceptFileRequest(selection);
}

void ServerNotifier::acceptFileRequest(const QVariantMap &selection)
{
    QMap<QString, QString> names;
    for (auto it = selection.cbegin(); it != selection.cend(); ++it) {
        if (it.value().typeId() != QMetaType::QString) {
            log.warning(QStringLiteral("Not a file name for ") + it.key());
            return;
        }
        names.insert(it.key(), it.value().toString());
    }
    acceptFileRequest(names);
}

void ServerNotifier::declineFileRequest() { m_receive.session().declineFileRequest(); }
void ServerNotifier::closeSession() { m_receive.session().closeSession(); }
void ServerNotifier::cancelSession() { m_receive.session().cancelSession(); }
void ServerNotifier::setSessionSaveToGallery(bool saveToGallery)
{
    m_receive.session().setSessionSaveToGallery(saveToGallery);
}
void ServerNotifier::setSessionDestinationDir(const QString &path)
{
    m_receive.session().setSessionDestinationDir(path);
}

QFuture<void> ServerNotifier::initializeWebSend(const QList<CrossFile> &files)
{
    return m_send.initializeWebSend(files);
}
void ServerNotifier::acceptWebSendRequest(const QString &sessionId) { m_send.acceptRequest(sessionId); }
void ServerNotifier::declineWebSendRequest(const QString &sessionId) { m_send.declineRequest(sessionId); }

} // namespace kvr
