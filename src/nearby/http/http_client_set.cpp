#include "nearby/http/http_client_set.h"

#include "core/identity/security_notifier.h"
#include "core/logging/in_app_logs.h"

#include <QPointer>

namespace kvr {

std::shared_ptr<LanHttpClient> createLanHttpClient(std::chrono::milliseconds timeout,
                                                   const StoredSecurityContext &security, Container *container,
                                                   std::optional<std::chrono::milliseconds> receiveTimeout)
{
    LanHttpClientOptions options;
    options.timeout = timeout;
    options.receiveTimeout = receiveTimeout;
    options.privateKeyPem = security.privateKey.toUtf8();
    options.certificatePem = security.certificate.toUtf8();
    if (container) {
        options.logLine = [guard = QPointer<Container>(container)](const QString &line) {
            if (guard)
                guard->read(httpLogsProvider).addLog(line);
        };
    }
    return std::make_shared<LanHttpClient>(std::move(options));
}

HttpClientSet HttpClientsNotifier::build()
{
    auto &security = container().read(securityProvider);
    rebuildOn(security);
    const StoredSecurityContext &identity = security.state();
    using namespace std::chrono_literals;
    HttpClientSet set;
    // Peers answer these at once: a host that lets the connection in and
    // never answers must not hold a probe or an answer to its announcement.
    set.scanClient = createLanHttpClient(2s, identity, nullptr, 2s);
    // Bounded by how long bytes may stop moving, not by how long a person
    // may take to decide: the reply to an offer has no time-out.
    set.sessionClient = createLanHttpClient(container().read(transferStallProvider), identity, &container());
    // Peers answer these at once: a peer that went away while the
    // connection was kept open must not leave a text "sending" for ever.
    set.messageClient = createLanHttpClient(3s, identity, nullptr, 5s);
    set.probeClient = createLanHttpClient(500ms, identity);
    // A claim waits for its call-back: an address where nobody answers must
    // not hold it (nor the other claims) for long.
    set.callbackClient = createLanHttpClient(1500ms, identity, nullptr, 2s);
    return set;
}

void HttpClientSet::closeIdleConnections() const
{
    for (const auto &client : {scanClient, sessionClient, messageClient, probeClient, callbackClient}) {
        if (client)
            client->closeIdleConnections();
    }
}

} // namespace kvr
