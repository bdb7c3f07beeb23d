/*
 * Shares files with web browsers: it serves a small page, asks the user about each new browser and
 * then hands out the downloads. initializeWebSend puts the files into the server's state, where
 * the browsers' sessions are kept too. prepareDownload adds a session and holds its HTTP reply
 * open in m_waiting until the user answers, the browser hangs up or the time runs out. The user's
 * answer travels through the session's handler to answered(), which completes that reply. Only
 * then does download() accept the session id, and only from the address that asked.
 */
#include "nearby/server/send_controller.h"

#include "core/i18n/translations.h"
#include "core/identity/device_info.h"
#include "core/logging/logger.h"
#include "core/util/user_agent_analyzer.h"
#include "nearby/discovery/kept_devices.h"
#include "nearby/server/server_notifier.h"
#include "nearby/transfer/prepare_upload_dto.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>
#include <QTimer>
#include <QUrl>
#include <QUuid>

namespace kvr {

static const Logger log("SendController");

namespace {

const QString kPrepareDownloadPath = QStringLiteral("/api/corvane/v2/prepare-download");
const QString kDownloadPath = QStringLiteral("/api/corvane/v2/download");
constexpr const char *kHtml = "text/html; charset=utf-8";

// The texts of the download page ("/i18n.json"), in the order the page gets them.
constexpr TextKey kWaiting{"web", "等待响应中..."};
constexpr TextKey kRejected{"web", "已拒绝"};
constexpr TextKey kFiles{"web", "文件"};
constexpr TextKey kFileName{"web", "文件名"};
constexpr TextKey kSize{"web", "大小"};

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QFuture<HttpServerResponse> ready(HttpServerResponse response)
{
    return QtFuture::makeReadyFuture(std::move(response));
}

HttpServerResponse notInitialized()
{
    return HttpServerResponse::refusal(403, QStringLiteral("Web send not initialized."));
}

// The file name of a download's "content-disposition": the name as the page
// offers it (each "/" as "-", URI-component encoded) and the RFC 6266 form,
// which browsers read as UTF-8.
QByteArray contentDisposition(const QString &fileName)
{
    // Replacing on the UTF-8 bytes is sound because the byte of "/" never occurs inside a
    // multi-byte character. "a/b c.txt" ends up as "a-b%20c.txt" in both forms.
    const QByteArray name = fileName.toUtf8().replace('/', '-');
    const QByteArray component = QUrl::toPercentEncoding(QString::fromUtf8(name), "!~*'()");
    // Here the apostrophe, asterisk and parentheses are encoded as well, since the extended form
    // does not allow them bare and uses the apostrophe as its delimiter: "it's.txt" becomes
    // "it%27s.txt".
    const QByteArray extended = QUrl::toPercentEncoding(QString::fromUtf8(name), "!~");
    return "attachment; filename=\"" + component + "\"; filename*=UTF-8''" + extended;
}

} // namespace

// Null while the server has no state or nothing is shared. The pointer leads into the server's
// state, so do not use it after a changeState; fetch it again or copy what is needed first.
const WebSendState *SendController::webSend() const
{
    const auto &state = m_server.state();
    return state && state->webSendState ? &*state->webSendState : nullptr;
}

void SendController::installRoutes(HttpRouter &router, const Setup &setup)
{
    router.get(QStringLiteral("/"),
               [this](const HttpServerRequest &) { return ready(asset(QStringLiteral("index.html"), kHtml)); });
    router.get(QStringLiteral("/main.js"), [this](const HttpServerRequest &) {
        return ready(asset(QStringLiteral("main.js"), "text/javascript; charset=utf-8"));
    });
    router.get(QStringLiteral("/i18n.json"), [this](const HttpServerRequest &) { return ready(texts()); });
    // The setup is copied into the route, so later offers carry the alias and fingerprint given
    // when the routes were installed.
    router.post(kPrepareDownloadPath,
                [this, setup](const HttpServerRequest &request) { return prepareDownload(setup, request); });
    router.get(kDownloadPath, [this](const HttpServerRequest &request) { return ready(download(request)); });
}

HttpServerResponse SendController::asset(const QString &name, const QByteArray &contentType) const
{
    int status = 200;
    QString file = name;
    QByteArray type = contentType;
    // Without a share, every asset turns into the 403 page, "main.js" included, so the content
    // type has to change along with the file.
    if (!webSend()) {
        status = 403;
        file = QStringLiteral("error-403.html");
        type = kHtml;
    }
    QFile resource(QStringLiteral(":/assets/web/") + file);
    if (!resource.open(QIODevice::ReadOnly)) {
        log.severe(QStringLiteral("Missing page asset ") + file);
        return HttpServerResponse::text(500, "Internal Server Error");
    }
    return HttpServerResponse::text(status, resource.readAll(), type);
}

HttpServerResponse SendController::texts() const
{
    if (!webSend())
        return notInitialized();
    const Translations &tr = t();
    const std::pair<const char *, TextKey> entries[] = {
        {"waiting", kWaiting}, {"rejected", kRejected}, {"files", kFiles}, {"fileName", kFileName}, {"size", kSize}};
    QByteArrayList fields;
    for (const auto &[key, text] : entries)
        fields << jsonValueText(QLatin1String(key)) + ':' + jsonValueText(tr.text(text));
    return HttpServerResponse::text(200, '{' + fields.join(',') + '}', "application/json");
}

// Replaces the whole share: the files get new ids and the session map starts empty, so browsers
// accepted for an earlier share must ask again and their old file ids no longer match. The
// returned future is already finished.
QFuture<void> SendController::initializeWebSend(const QList<CrossFile> &files)
{
    // A share that begins with an outbox text offers that text as its preview.
    std::optional<QString> preview;
    if (!files.isEmpty() && files.first().fileType == FileType::text && files.first().bytes)
        preview = QString::fromUtf8(*files.first().bytes);

    WebSendState next;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const CrossFile &f = files.at(i);
        WebSendFile shared;
        shared.file.id = newId();
        shared.file.fileName = f.name;
        shared.file.size = f.size;
        shared.file.fileType = f.fileType;
        shared.file.lastModifiedMilli = f.lastModifiedMilli;
        // The preview was taken from the first file, so it must not be attached to the others.
        if (i == 0)
            shared.file.preview = preview;
        shared.path = f.path;
        shared.bytes = f.bytes;
        next.files.insert(shared.file.id, shared);
    }
    m_server.changeState([&next](ServerState &state) { state.webSendState = std::move(next); });
    return QtFuture::makeReadyFuture();
}

// Answers at once when nothing is shared, when the browser was already accepted, or when too many
// strangers wait. Otherwise the returned future stays open until the request is answered, replaced
// or timed out.
QFuture<HttpServerResponse> SendController::prepareDownload(const Setup &setup, const HttpServerRequest &request)
{
    const WebSendState *state = webSend();
    if (!state)
        return ready(notInitialized());
    const QString ip = request.remoteAddress;
    // An accepted browser that reloads gets the offer again without a new question. The id alone
    // is not enough: from another address, or while still waiting, the request goes on as a new
    // one below.
    if (const auto id = request.queryValue(QStringLiteral("sessionId")); id && state->sessions.contains(*id)) {
        const WebSendSession session = state->sessions.value(*id);
        if (!session.waiting() && session.ip == ip)
            return ready(offer(setup, *id));
    }

    // One request waits per address: asking again (a reload) takes the
    // place of the request before, which is answered 409. Only so many
    // addresses the user does not know wait at once; a known one is asked
    // whatever they do.
    std::optional<QString> sessionId;
    qsizetype strangers = 0;
    for (const WebSendSession &session : state->sessions) {
        if (!session.waiting())
            continue;
        if (session.ip == ip)
            sessionId = session.sessionId;
        else if (!knownAddress(session.ip))
            ++strangers;
    }
    // The limit applies only to an address without a waiting session, so a reload passes even when
    // the places are full: it reuses its session and adds none.
    if (!sessionId && strangers >= kMaxWaitingBrowsers && !knownAddress(ip))
        return ready(HttpServerResponse::refusal(503, QStringLiteral("Too many requests waiting")));
    if (sessionId) {
        // The session and its handler stay, so the user still sees a single request; only the HTTP
        // reply behind it changes. The entry may be missing, in which case take() gives one
        // without a reply.
        if (const auto before = m_waiting.take(*sessionId); before.reply) {
            before.reply->addResult(HttpServerResponse::refusal(409, QStringLiteral("Replaced by a newer request")));
            before.reply->finish();
        }
    } else {
        auto handler = std::make_shared<WebSendAnswer>();
        WebSendSession session{
            newId(), handler, ip, UserAgentAnalyzer::deviceInfo(QString::fromUtf8(request.header("user-agent"))), {}};
        sessionId = session.sessionId;
        // This controller lives as long as its server notifier.
        handler->wait([this, server = QPointer<ServerNotifier>(&m_server), setup, id = *sessionId](bool accepted) {
            if (server)
                answered(setup, id, accepted);
        });
        // The handler got its callback above, before this makes the session visible, so an answer
        // cannot arrive with nobody listening. From here on the state pointer fetched at the top
        // must not be used.
        m_server.changeState(
            [&session](ServerState &s) { s.webSendState->sessions.insert(session.sessionId, session); });
        log.info(QStringLiteral("Web send request from %1 (%2)").arg(ip, session.deviceInfo));
    }

    auto reply = std::make_shared<QPromise<HttpServerResponse>>();
    reply->start();
    // The ticket tells apart requests that share a session. If ticket 1 is replaced by ticket 2 on
    // a reload, the hang-up and timeout callbacks of 1 find 2 in m_waiting and leave the newer
    // request alone.
    const quint64 ticket = ++m_lastTicket;
    m_waiting.insert(*sessionId, {ticket, reply});
    // A browser that hangs up takes its request off the page; one that
    // waits too long is told so, and its request goes too.
    QFuture<bool> ended = request.ended;
    // With m_server as context, the callback does not run once the notifier is gone. The reply is
    // dropped without a result, as its browser no longer reads it.
    ended.then(&m_server, [this, id = *sessionId, ticket](bool gone) {
        const auto it = m_waiting.constFind(id);
        if (!gone || it == m_waiting.constEnd() || it->ticket != ticket)
            return;
        m_waiting.remove(id);
        removeSession(id);
    });
    QTimer::singleShot(waitTimeout, &m_server, [this, id = *sessionId, ticket] {
        const auto it = m_waiting.constFind(id);
        if (it == m_waiting.constEnd() || it->ticket != ticket)
            return;
        // Taken out before the session goes and the reply completes, so the hang-up callback finds
        // no entry for this request. With the session gone, a late click on accept does nothing.
        const Waiting waiting = m_waiting.take(id);
        removeSession(id);
        log.info(QStringLiteral("A web send request went unanswered: it goes"));
        waiting.reply->addResult(HttpServerResponse::refusal(408, QStringLiteral("No answer in time.")));
        waiting.reply->finish();
    });
    return reply->future();
}

// An address is known when it has an accepted session in the current share, or when a kept device
// is there. A session that still waits does not count.
bool SendController::knownAddress(const QString &ip) const
{
    if (const WebSendState *state = webSend()) {
        for (const WebSendSession &session : state->sessions) {
            if (!session.waiting() && session.ip == ip)
                return true;
        }
    }
    return isKeptDeviceAt(m_server.owner(), ip);
}

// Runs when the user has answered. A refused session is removed, so the same browser can ask anew;
// an accepted one stays and opens the downloads.
void SendController::answered(const Setup &setup, const QString &sessionId, bool accepted)
{
    // Taking the entry first disarms the timeout and hang-up callbacks of this request, which act
    // only on an entry with their ticket.
    const Waiting waiting = m_waiting.take(sessionId);
    HttpServerResponse response;
    if (!accepted) {
        removeSession(sessionId);
        response = HttpServerResponse::refusal(403, QStringLiteral("File transfer rejected."));
    } else {
        // Dropping the handler ends the waiting, and download() refuses a session that still
        // waits, so this comes before the offer is sent. The session is looked up again because it
        // or the share may have gone meanwhile.
        m_server.changeState([&sessionId](ServerState &s) {
            if (s.webSendState && s.webSendState->sessions.contains(sessionId))
                s.webSendState->sessions[sessionId].responseHandler.reset();
        });
        response = offer(setup, sessionId);
    }
    if (waiting.reply) {
        waiting.reply->addResult(response);
        waiting.reply->finish();
    }
}

// Combines the setup's alias and fingerprint with the model, type and id of this device. The file
// map's keys are the ids that download() expects as "fileId".
HttpServerResponse SendController::offer(const Setup &setup, const QString &sessionId) const
{
    const WebSendState *state = webSend();
    if (!state)
        return notInitialized();
    const DeviceInfoResult &device = m_server.owner().read(deviceInfoProvider).state();
    ReceiveRequestResponseDto dto;
    dto.info.alias = setup.alias;
    dto.info.version = QStringLiteral("2.0");
    dto.info.deviceModel = device.deviceModel;
    dto.info.deviceType = LenientDeviceType(device.deviceType);
    dto.info.fingerprint = setup.fingerprint;
    dto.info.download = true;
    dto.info.did = device.deviceId;
    dto.sessionId = sessionId;
    dto.files.reserve(state->files.size());
    // Only the descriptive part of each file is sent; its local path and bytes stay here.
    for (const WebSendFile &f : state->files)
        dto.files.insert(f.file.id, f.file);
    return HttpServerResponse::text(200, toJsonText(dto), "application/json");
}

// Checks the session before the file, so a browser without an accepted session learns nothing
// about which file ids exist. A missing parameter gives 400, one that does not match gives 403.
HttpServerResponse SendController::download(const HttpServerRequest &request)
{
    const auto sessionId = request.queryValue(QStringLiteral("sessionId"));
    if (!sessionId)
        return HttpServerResponse::refusal(400, QStringLiteral("Missing sessionId."));
    const WebSendState *state = webSend();
    if (!state || !state->sessions.contains(*sessionId) || state->sessions.value(*sessionId).waiting() ||
        state->sessions.value(*sessionId).ip != request.remoteAddress)
        return HttpServerResponse::refusal(403, QStringLiteral("Invalid sessionId."));
    const auto fileId = request.queryValue(QStringLiteral("fileId"));
    if (!fileId)
        return HttpServerResponse::refusal(400, QStringLiteral("Missing fileId."));
    if (!state->files.contains(*fileId))
        return HttpServerResponse::refusal(403, QStringLiteral("Invalid fileId."));

    // A copy, so the response does not depend on the shared state staying as it is. Bytes held in
    // memory take precedence over a path.
    const WebSendFile file = state->files.value(*fileId);
    HttpServerResponse response;
    response.contentType = "application/octet-stream";
    response.headers.append({"content-disposition", contentDisposition(file.file.fileName)});
    if (file.bytes) {
        response.body = *file.bytes;
    } else if (file.path && QFileInfo(*file.path).isFile() && QFile(*file.path).open(QIODevice::ReadOnly)) {
        // Streamed from disk; the length is the file's as it is now.
        response.bodyFile = *file.path;
    } else {
        // Gone since it was shared: say so rather than start an empty download.
        log.warning(QStringLiteral("Shared file no longer readable: ") + file.file.fileName);
        return HttpServerResponse::refusal(404, QStringLiteral("File not found."));
    }
    // The person accepted this browser: its download outlasts a rest.
    response.stallTimeout = kDownloadRest;
    QFuture<bool> ended = request.ended;
    // Whether the download got through is known only after the response has been returned, so the
    // outcome is recorded later. Refused requests return earlier and leave no mark.
    ended.then(&m_server, [this, id = *sessionId, fileId = *fileId](bool gone) { downloadEnded(id, fileId, gone); });
    return response;
}

// Keeps the session's list of broken downloads. A first break adds the file, a second changes
// nothing, and a later complete download removes it. When the list already agrees with the
// outcome, the early return avoids a needless state change.
void SendController::downloadEnded(const QString &sessionId, const QString &fileId, bool brokenOff)
{
    if (brokenOff)
        log.info(QStringLiteral("A web send download broke off"));
    const WebSendState *state = webSend();
    if (!state || !state->sessions.contains(sessionId) ||
        state->sessions.value(sessionId).brokenFileIds.contains(fileId) == brokenOff)
        return;
    m_server.changeState([&](ServerState &s) {
        if (!s.webSendState || !s.webSendState->sessions.contains(sessionId))
            return;
        QStringList &broken = s.webSendState->sessions[sessionId].brokenFileIds;
        if (brokenOff)
            broken.append(fileId);
        else
            broken.removeAll(fileId);
    });
}

void SendController::acceptRequest(const QString &sessionId) { answer(sessionId, true); }
void SendController::declineRequest(const QString &sessionId) { answer(sessionId, false); }

// Does nothing when the session is gone, for example after a timeout, or when it was already
// accepted and has no handler left.
void SendController::answer(const QString &sessionId, bool accepted)
{
    const WebSendState *state = webSend();
    if (!state || !state->sessions.contains(sessionId))
        return;
    // This copy keeps the handler alive during the call, even if answered() drops the session's
    // own reference from within it.
    const std::shared_ptr<WebSendAnswer> handler = state->sessions.value(sessionId).responseHandler;
    if (handler)
        handler->answer(accepted);
}

// Leaves m_waiting alone: callers take their entry out first, so no open reply is left behind for
// a removed session. An unknown id is ignored.
void SendController::removeSession(const QString &sessionId)
{
    m_server.changeState([&sessionId](ServerState &s) {
        if (s.webSendState)
            s.webSendState->sessions.remove(sessionId);
    });
}

} // namespace kvr
