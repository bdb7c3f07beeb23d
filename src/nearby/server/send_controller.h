#pragma once

#include "nearby/http/http_router.h"
#include "nearby/transfer/cross_file.h"

#include <QFuture>
#include <QHash>
#include <QPromise>

#include <chrono>
#include <memory>

namespace kvr {

class Container;
class ServerNotifier;
struct WebSendState;

// The handlers of the browser download page (web send): the page, its texts,
// the request for the files and the downloads. Reaches the server state only
// through the notifier.
class SendController {
public:
    explicit SendController(ServerNotifier &server) : m_server(server) {}

    struct Setup {
        QString alias;
        QString fingerprint;
    };
    void installRoutes(HttpRouter &router, const Setup &setup);

    // Switches web send on with these files and no requests; nothing while
    // the server is stopped.
    QFuture<void> initializeWebSend(const QList<CrossFile> &files);
    // Answer a browser that waits; nothing once it was answered.
    void acceptRequest(const QString &sessionId);
    void declineRequest(const QString &sessionId);

    // Browsers waiting for the user's answer at once, one per address; from
    // addresses the user does not know yet (no browser there was accepted,
    // no device kept there: see isKeptDevice) so many in all, and one more
    // is refused (503). A request left unanswered goes after waitTimeout,
    // answered 408, taking its entry off the page.
    static constexpr qsizetype kMaxWaitingBrowsers = 16;
    static inline std::chrono::milliseconds waitTimeout = std::chrono::minutes(2);
    // How long a download may stand still (its browser resting: a save
    // dialog left open, a paused download) before its connection closes.
    static constexpr std::chrono::milliseconds kDownloadRest = std::chrono::minutes(2);

    // A browser was accepted at the address, or a device this one keeps is there.
    bool knownAddress(const QString &ip) const;

private:
    const WebSendState *webSend() const;
    HttpServerResponse asset(const QString &name, const QByteArray &contentType) const;
    HttpServerResponse texts() const;
    QFuture<HttpServerResponse> prepareDownload(const Setup &setup, const HttpServerRequest &request);
    HttpServerResponse offer(const Setup &setup, const QString &sessionId) const;
    HttpServerResponse download(const HttpServerRequest &request);
    // A download's connection ended: `brokenOff` when before the whole file went.
    void downloadEnded(const QString &sessionId, const QString &fileId, bool brokenOff);
    void answer(const QString &sessionId, bool accepted);
    // The user's answer (or the server's end) reaches the request that waits.
    void answered(const Setup &setup, const QString &sessionId, bool accepted);
    void removeSession(const QString &sessionId);

    ServerNotifier &m_server;
    // The request that waits on each waiting session, by session id.
    struct Waiting {
        quint64 ticket = 0;
        std::shared_ptr<QPromise<HttpServerResponse>> reply;
    };
    QHash<QString, Waiting> m_waiting;
    quint64 m_lastTicket = 0;
};

} // namespace kvr
