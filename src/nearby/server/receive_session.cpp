#include "nearby/server/receive_session.h"

#include "cloud/account/cloud_devices_notifier.h"
#include "core/files/destination.h"
#include "core/logging/logger.h"
#include "core/settings/settings_notifier.h"
#include "core/shell/window_visibility.h"
#include "core/util/monotonic_clock.h"
#include "nearby/api_route.h"
#include "nearby/http/http_client_set.h"
#include "nearby/send/send_notifier.h"
#include "nearby/server/server_notifier.h"
#include "nearby/transfer/prepare_upload_dto.h"
#include "nearby/transfer/progress_notifier.h"

#include <QUuid>

namespace kvr {

static const Logger log("ReceiveController");

namespace {

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QFuture<HttpServerResponse> ready(HttpServerResponse response)
{
    return QtFuture::makeReadyFuture(std::move(response));
}

HttpServerResponse invalidState() { return HttpServerResponse::refusal(500, QStringLiteral("Server is in invalid state")); }
HttpServerResponse noPermission() { return HttpServerResponse::refusal(403, QStringLiteral("No permission")); }

} // namespace

ReceiveSession::ReceiveSession(ServerNotifier &server) : m_server(server)
{
    m_idle.setSingleShot(true);
    QObject::connect(&m_idle, &QTimer::timeout, &m_server, [this] { endIdleSession(); });
}

bool updateReceiveSession(ServerNotifier &server, const QString &sessionId,
                          const std::function<void(ReceiveSessionState &)> &fn)
{
    const auto &state = server.state();
    if (!state || !state->session || state->session->sessionId != sessionId)
        return false;
    // In place: a copy of the session would copy its whole file list, and
    // this runs twice for every uploaded file.
    server.changeState([&fn](ServerState &current) { fn(*current.session); });
    return true;
}

std::optional<HttpServerResponse> ReceiveSession::admitOffer(const HttpServerRequest &request)
{
    const auto &state = m_server.state();
    if (m_offerBeingRead != 0
        || (state && state->session && state->session->status != SessionStatus::canceledBySender))
        return HttpServerResponse::refusal(409, QStringLiteral("Blocked by another session"));
    // Until its handler runs, or its connection ends first.
    const quint64 offer = ++m_offerCount;
    m_offerBeingRead = offer;
    QFuture<bool> ended = request.ended;
    ended.then(&m_server, [this, offer](bool) {
        if (m_offerBeingRead == offer)
            m_offerBeingRead = 0;
    });
    return std::nullopt;
}

QFuture<HttpServerResponse> ReceiveSession::prepareUpload(const Setup &setup, const HttpServerRequest &request)
{
    m_offerBeingRead = 0;
    {
        const auto &state = m_server.state();
        if (state && state->session && state->session->status != SessionStatus::canceledBySender)
            return ready(HttpServerResponse::refusal(409, QStringLiteral("Blocked by another session")));
    }
    PrepareUploadRequestDto dto;
    Device sender;
    try {
        dto = fromJsonText<PrepareUploadRequestDto>(request.body);
        sender = dto.info.toDevice(request.remoteAddress, setup.port, setup.https);
    } catch (const Error &) {
        return ready(HttpServerResponse::refusal(400, QStringLiteral("Request body malformed")));
    }
    if (dto.files.isEmpty())
        return ready(HttpServerResponse::refusal(400, QStringLiteral("Request must contain at least one file")));

    Container &c = m_server.owner();
    ReceiveSessionState session;
    session.sessionId = newUuid();
    session.destinationDirectory = getUserFileSaveDir(c);
    log.info(QStringLiteral("Session Id: ") + session.sessionId);
    log.info(QStringLiteral("Destination Directory: ") + session.destinationDirectory);
    session.status = SessionStatus::waiting;
    session.sender = sender;
    for (const FileDto &file : std::as_const(dto.files)) {
        ReceivingFile receiving;
        receiving.file = file;
        session.files.insert(file.id, receiving);
    }
    session.responseHandler = std::make_shared<ReceiveAnswerStream>();
    auto answer = session.responseHandler->future();
    const QString sessionId = session.sessionId;
    const bool atOnce = acceptsAtOnce(session, request.clientFingerprint);
    QMap<QString, QString> everything;
    for (const ReceivingFile &file : std::as_const(session.files))
        everything.insert(file.file.id, file.file.fileName);

    m_server.updateState([&session](ServerState next) {
        next.session = session; // replaces a session its sender cancelled
        return next;
    });
    // A sender that leaves before it has the answer takes its offer along.
    QFuture<bool> ended = request.ended;
    ended.then(&m_server, [this, sessionId](bool gone) {
        if (gone)
            senderLeft(sessionId);
    });

    if (atOnce)
        return ready(applyAnswer(sessionId, {ReceiveAnswer::Kind::accepted, everything}, true));

    showFromTray();
    emit m_server.receivePageRequested();
    return answer.then(&m_server, [this, sessionId](const ReceiveAnswer &a) { return applyAnswer(sessionId, a, false); });
}

bool ReceiveSession::acceptsAtOnce(const ReceiveSessionState &session, const QString &clientFingerprint)
{
    Container &c = m_server.owner();
    if (c.read(settingsProvider).state().quickSave && !session.message())
        return true;
    try {
        // An own device is known by the certificate it presented on this
        // connection, not by the record it sent: over HTTP there is none.
        Device presented = session.sender;
        presented.fingerprint = clientFingerprint;
        return c.read(cloudDeviceProvider).isMyDevice(presented);
    } catch (const std::exception &e) {
        log.warning(QStringLiteral("isMyDevice error"), QString::fromUtf8(e.what()));
        return false;
    }
}

HttpServerResponse ReceiveSession::applyAnswer(const QString &sessionId, const ReceiveAnswer &answer,
                                               bool acceptedAtOnce)
{
    const auto &state = m_server.state();
    if (!state || !state->session || state->session->sessionId != sessionId
        || answer.kind == ReceiveAnswer::Kind::abandoned || state->session->status != SessionStatus::waiting)
        return invalidState();
    if (answer.kind == ReceiveAnswer::Kind::declined) {
        closeSession();
        return HttpServerResponse::refusal(403, QStringLiteral("File request declined by recipient"));
    }
    if (answer.selection.isEmpty()) {
        closeSession();
        HttpServerResponse nothing;
        nothing.status = 204;
        return nothing;
    }

    PrepareUploadResponseDto reply;
    reply.sessionId = sessionId;
    std::shared_ptr<ReceiveAnswerStream> stream = state->session->responseHandler; // released after the update
    updateReceiveSession(m_server, sessionId, [&](ReceiveSessionState &session) {
        for (auto it = session.files.begin(); it != session.files.end(); ++it) {
            ReceivingFile &file = it.value();
            if (answer.selection.contains(it.key())) {
                file.token = newUuid();
                file.desiredName = answer.selection.value(it.key());
                file.status = FileStatus::queue;
                reply.files.insert(it.key(), *file.token);
            } else {
                file.token.reset();
                file.desiredName.reset();
                file.status = FileStatus::skipped;
            }
        }
        session.status = SessionStatus::sending;
        session.responseHandler.reset();
    });
    noteActivity();
    // Accepted without asking: the progress page opens, but the window stays
    // as it is (hidden in the tray, say) — only an offer that asks raises it.
    if (acceptedAtOnce)
        emit m_server.progressPageRequested(sessionId);
    return HttpServerResponse::json(200, toJson(reply));
}

HttpServerResponse ReceiveSession::cancelRoute(const HttpServerRequest &request)
{
    const auto &state = m_server.state();
    if (state && state->session) {
        const ReceiveSessionState &session = *state->session;
        if (request.remoteAddress != session.sender.ip)
            return noPermission();
        if (session.status == SessionStatus::waiting) {
            // The sender does not know the session id before the answer.
            cancelBySender();
            return HttpServerResponse::json(200);
        }
        if (request.queryValue(QStringLiteral("sessionId")) != session.sessionId)
            return noPermission();
        if (session.status == SessionStatus::sending) {
            cancelBySender();
            return HttpServerResponse::json(200);
        }
        return noPermission();
    }
    // Without an incoming session the request may come from a peer that
    // receives from this device: it cancels that outgoing session.
    SendNotifier &send = m_server.owner().read(sendProvider);
    const auto remoteId = request.queryValue(QStringLiteral("sessionId"));
    const auto outgoing = remoteId ? send.sessionByRemoteId(*remoteId) : std::nullopt;
    if (outgoing && outgoing->target.ip == request.remoteAddress && outgoing->status == SessionStatus::sending) {
        send.cancelSessionByReceiver(outgoing->sessionId);
        return HttpServerResponse::json(200);
    }
    return noPermission();
}

void ReceiveSession::cancelBySender()
{
    const auto &state = m_server.state();
    if (!state || !state->session)
        return;
    const bool waiting = state->session->status == SessionStatus::waiting;
    std::shared_ptr<ReceiveAnswerStream> stream = state->session->responseHandler;
    m_server.updateState([](ServerState next) {
        next.session->status = SessionStatus::canceledBySender;
        next.session->endTime = monotonicMs();
        next.session->responseHandler.reset();
        return next;
    });
    if (waiting)
        emit m_server.receivePageCloseRequested();
    if (stream)
        stream->answer({}); // the waiting offer ends; its sender no longer listens
}

void ReceiveSession::senderLeft(const QString &sessionId)
{
    const auto &state = m_server.state();
    if (!state || !state->session || state->session->sessionId != sessionId)
        return;
    const ReceiveSessionState &session = *state->session;
    // Accepted but no file begun: the answer never reached the sender, which
    // will send nothing for this session.
    const bool answerLost = session.status == SessionStatus::sending && !session.startTime;
    if (session.status != SessionStatus::waiting && !answerLost)
        return;
    log.info(QStringLiteral("The sender of session %1 left").arg(sessionId));
    cancelBySender();
}

void ReceiveSession::noteActivity()
{
    m_idle.start(idleTimeout);
}

void ReceiveSession::endIdleSession()
{
    const auto &state = m_server.state();
    if (!state || !state->session || state->session->status != SessionStatus::sending)
        return;
    for (const ReceivingFile &file : std::as_const(state->session->files)) {
        if (file.status == FileStatus::sending) {
            noteActivity(); // an upload is running; its own time-out ends it when it stalls
            return;
        }
    }
    log.info(QStringLiteral("Session %1 saw no request for %2 s").arg(state->session->sessionId).arg(
        std::chrono::duration_cast<std::chrono::seconds>(idleTimeout).count()));
    cancelBySender();
}

void ReceiveSession::answer(const ReceiveAnswer &answer)
{
    const auto &state = m_server.state();
    if (!state || !state->session || !state->session->responseHandler)
        return;
    std::shared_ptr<ReceiveAnswerStream> stream = state->session->responseHandler;
    stream->answer(answer);
}

void ReceiveSession::acceptFileRequest(const QMap<QString, QString> &selection)
{
    answer({ReceiveAnswer::Kind::accepted, selection});
}

void ReceiveSession::declineFileRequest()
{
    answer({ReceiveAnswer::Kind::declined, {}});
}

void ReceiveSession::closeSession()
{
    const auto &state = m_server.state();
    if (!state || !state->session)
        return;
    const QString sessionId = state->session->sessionId;
    std::shared_ptr<ReceiveAnswerStream> stream = state->session->responseHandler;
    m_server.updateState([](ServerState next) {
        next.session.reset();
        return next;
    });
    m_server.owner().read(progressProvider).removeSession(sessionId);
    if (stream)
        stream->answer({}); // an offer still waiting ends as "Server is in invalid state"
}

void ReceiveSession::cancelSession()
{
    const auto &state = m_server.state();
    if (!state || !state->session)
        return;
    const ReceiveSessionState &session = *state->session;
    const Device &sender = session.sender;
    const QString url = targetDirect(ApiRoute::cancel, sender.ip, sender.port, sender.https, sender.version,
                                     {{QStringLiteral("sessionId"), session.sessionId}});
    if (url.isEmpty() || sender.ip.isEmpty()) {
        log.warning(QStringLiteral("Failed to notify sender"));
    } else {
        // Best effort: the answer is not awaited and a failure changes nothing.
        m_server.owner().read(httpClientsProvider).state().scanClient->postEmpty(url, sender.fingerprint);
    }
    closeSession();
}

void ReceiveSession::setSessionSaveToGallery(bool saveToGallery)
{
    const auto &state = m_server.state();
    if (!state || !state->session)
        return;
    updateReceiveSession(m_server, state->session->sessionId,
                         [saveToGallery](ReceiveSessionState &s) { s.saveToGallery = saveToGallery; });
}

void ReceiveSession::setSessionDestinationDir(const QString &path)
{
    const auto &state = m_server.state();
    if (!state || !state->session)
        return;
    QString folder = path;
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    updateReceiveSession(m_server, state->session->sessionId,
                         [&folder](ReceiveSessionState &s) { s.destinationDirectory = folder; });
}

} // namespace kvr
