#include "nearby/server/server_notifier.h"

#include "cloud/im/im_provider_notifier.h"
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
    m_starting = true;
    return launch(alias, https, port);
}

ServerNotifier::Started ServerNotifier::launch(const QString &alias, bool https, int port)
{
    QString name = alias.trimmed();
    if (name.isEmpty())
        name = generateRandomAlias();
    if (port < 0 || port > 65535)
        port = 53317;

    if (!m_followsIdentity) {
        m_followsIdentity = true;
        // After every other reaction to the new identity (its registration
        // with the account begins).
        connect(&container().read(securityProvider), &NotifierBase::stateChanged, this,
                &ServerNotifier::presentCurrentCertificate, Qt::QueuedConnection);
    }
    HttpServerConfig config;
    HttpRouter router;
    QString fingerprint;
    try {
        const StoredSecurityContext security = container().read(securityProvider).state();
        fingerprint = security.certificateHash;
        m_launched = Launched{name, https, port, fingerprint};
        const QString showToken = container().read(settingsProvider).state().showToken;
        m_receive.installRoutes(router, {name, security.certificateHash, https, port, showToken});
        m_send.installRoutes(router, {name, security.certificateHash});
        config.privateKeyPem = security.privateKey.toUtf8();
        config.certificatePem = security.certificate.toUtf8();
    } catch (...) {
        startOver();
        throw;
    }

    log.info(QStringLiteral("Starting server..."));
    config.port = quint16(port);
    config.https = https;
    // A sender gives up on an upload whose bytes stopped moving after this
    // time; the receiving side does not wait for it any longer.
    config.streamTimeout = container().read(transferStallProvider);
    // Devices this one keeps and browsers the person accepted find room
    // whatever strangers hold.
    config.knownAddress = [self = QPointer<ServerNotifier>(this)](const QString &ip) {
        return self && self->m_send.knownAddress(ip);
    };
    return HttpServer::start(config, std::move(router))
        .then(this,
              [this, name, https, fingerprint](std::shared_ptr<HttpServer> server) {
                  ServerState next{server, name, server->port(), https};
                  setState(next);
                  log.info(QStringLiteral("Server started. (Port: %1, %2)")
                               .arg(next.port)
                               .arg(https ? QStringLiteral("HTTPS only") : QStringLiteral("HTTP only")));
                  // The devices this one knows listen on their own ports,
                  // where its announcements on another port never reach, and
                  // may have moved themselves while this device was off: at
                  // its first start, and wherever (or under whichever
                  // certificate) it serves anew, it asks them where they
                  // were last seen.
                  const std::tuple served(next.port, https, fingerprint);
                  if (m_served != served)
                      container().read(multicastProvider)->askKnownDevices();
                  m_served = served;
                  startOver();
                  return std::optional<ServerState>(next);
              })
        .onFailed(this, [this](const std::exception &e) -> std::optional<ServerState> {
            log.warning(QStringLiteral("Server could not start"), QString::fromUtf8(e.what()));
            startOver();
            throw; // the caller shows the error
        });
}

void ServerNotifier::startOver()
{
    if (!m_nextStart) {
        m_starting = false;
        emit startEnded();
        return;
    }
    // Still starting: the restart asked meanwhile serves the newer settings.
    const auto start = std::exchange(m_nextStart, {});
    const auto waiting = std::exchange(m_nextStartWaiting, {});
    stopServer().then(this, [start](QFuture<void>) { return start(); }).unwrap().then(this, [waiting](Started started) {
        for (const auto &promise : waiting) {
            try {
                promise->addResult(started.result());
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        }
    });
}

void ServerNotifier::presentCurrentCertificate()
{
    if (!m_launched || (!state() && !m_starting))
        return; // stopped: its next start presents it
    if (container().read(securityProvider).state().certificateHash == m_launched->fingerprint)
        return;
    // Signed in, the account's other devices take the new certificate only
    // once the account names it: the restart (and the announcements of its
    // start) waits for this device's registration of it.
    auto &registration = container().read(imProvider);
    if (registration.isRegisteringCertificate()) {
        connect(&registration, &IMProviderNotifier::certificateRegistrationEnded, this,
                &ServerNotifier::presentCurrentCertificate,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        return;
    }
    log.info(QStringLiteral("This device's certificate changed: the server restarts to present it"));
    const Launched launched = *m_launched;
    restartServer(launched.alias, launched.https, launched.port).onFailed(this, [](const std::exception &e) {
        log.warning(QStringLiteral("Server restart failed"), QString::fromUtf8(e.what()));
        return std::optional<ServerState>();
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

ServerNotifier::Started ServerNotifier::restart(std::function<Started()> start)
{
    if (m_starting) {
        auto promise = std::make_shared<QPromise<std::optional<ServerState>>>();
        promise->start();
        m_nextStart = std::move(start);
        m_nextStartWaiting << promise;
        return promise->future();
    }
    m_starting = true;
    return stopServer().then(this, [start](QFuture<void>) { return start(); }).unwrap();
}

QFuture<std::optional<ServerState>> ServerNotifier::restartServer(const QString &alias, bool https, int port)
{
    return restart([this, alias, https, port] { return launch(alias, https, port); });
}

QFuture<std::optional<ServerState>> ServerNotifier::startServerFromSettings()
{
    const auto &settings = container().read(settingsProvider).state();
    const QString alias = container().read(deviceFullInfoProvider).state().alias;
    return startServer(alias, settings.https, settings.port);
}

QFuture<std::optional<ServerState>> ServerNotifier::restartServerFromSettings()
{
    return restart([this] {
        const auto &settings = container().read(settingsProvider).state();
        const QString alias = container().read(deviceFullInfoProvider).state().alias;
        return launch(alias, settings.https, settings.port);
    });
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
