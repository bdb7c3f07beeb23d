#include "nearby/server/receive_session.h"

#include "cloud/account/cloud_devices_notifier.h"
#include "core/files/destination.h"
#include "core/i18n/error_text.h"
#include "core/logging/logger.h"
#include "core/settings/settings_notifier.h"
#include "core/shell/window_visibility.h"
#include "core/util/monotonic_clock.h"
#include "core/util/uuids.h"
#include "nearby/api_route.h"
#include "nearby/device_full_info.h"
#include "nearby/discovery/claimed_origin.h"
#include "nearby/discovery/corvane_device.h"
#include "nearby/discovery/nearby_devices_notifier.h"
#include "nearby/http/http_client_set.h"
#include "nearby/send/send_notifier.h"
#include "nearby/server/server_notifier.h"
#include "nearby/transfer/cloud_history_copy.h"
#include "nearby/transfer/prepare_upload_dto.h"
#include "nearby/transfer/progress_notifier.h"
#include "nearby/transfer/saving_path.h"

#include <QTimer>
#include <QUuid>

#include <algorithm>

namespace kvr {

static const Logger log("ReceiveController");

namespace {

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QFuture<HttpServerResponse> ready(HttpServerResponse response)
{
    return QtFuture::makeReadyFuture(std::move(response));
}

HttpServerResponse invalidState()
{
    return HttpServerResponse::refusal(500, QStringLiteral("Server is in invalid state"));
}
HttpServerResponse noPermission() { return HttpServerResponse::refusal(403, QStringLiteral("No permission")); }

// A session that ended cancelled or with errors stays only for its progress
// page to show it: a new offer replaces it.
bool blocksOffers(const ReceiveSessionState &session)
{
    return session.status != SessionStatus::canceledBySender && session.status != SessionStatus::finishedWithErrors;
}

// The reasons shown beside a file that did not arrive.
QString notSentText() { return QStringLiteral("发送者未发送此文件"); }
QString canceledText() { return QStringLiteral("发送者已取消"); }

// Whether an upload failed because its body stopped coming or its connection
// ended, rather than because this device could not save it.
bool bodyBrokeOff(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::noProgress:
    case ErrorKind::closedEarly:
    case ErrorKind::reset:
    case ErrorKind::connection:
    case ErrorKind::tls: return true;
    default: return false;
    }
}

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

std::optional<HttpServerResponse> ReceiveSession::admitOffer(const HttpServerRequest &)
{
    // An offer being read holds nothing: the first whose body arrives whole
    // takes the session (a body that never arrives blocks no one), and the
    // server bounds what the bodies being read take in all.
    const auto &state = m_server.state();
    if (state && state->session && blocksOffers(*state->session))
        return HttpServerResponse::refusal(409, QStringLiteral("Blocked by another session"));
    return std::nullopt;
}

QFuture<HttpServerResponse> ReceiveSession::prepareUpload(const Setup &setup, const HttpServerRequest &request)
{
    {
        const auto &state = m_server.state();
        if (state && state->session && blocksOffers(*state->session))
            return ready(HttpServerResponse::refusal(409, QStringLiteral("Blocked by another session")));
    }
    PrepareUploadRequestDto dto;
    Device sender;
    try {
        dto = readPrepareUploadRequest(request.body);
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
    // A sender that cannot prove to be the known device it names is still
    // heard: what it sends is kept marked with the address it came from.
    c.read(nearbyDevicesProvider)
        .noteConnection(sender.did.value_or(QString()), request.remoteAddress, request.clientFingerprint);
    session.senderUnprovenFrom =
        unprovenSenderAddress(c, sender.did.value_or(QString()), request.remoteAddress, request.clientFingerprint);
    // The session's files are keyed by each file's own id. A sender keys its
    // offer by the same ids, so the reader's index of them is handed over;
    // one that does not is keyed afresh (a repeated id keeps its first place).
    const auto receiving = [](FileDto &&file) {
        ReceivingFile r;
        r.file = std::move(file);
        return r;
    };
    bool keyedById = true;
    for (auto it = dto.files.cbegin(); it != dto.files.cend() && keyedById; ++it)
        keyedById = it.key() == it->id;
    if (keyedById) {
        session.files = std::move(dto.files).mapValues(receiving);
    } else {
        session.files.reserve(dto.files.size());
        for (FileDto &file : dto.files) {
            const QString id = file.id;
            session.files.insert(id, receiving(std::move(file)));
        }
        dto.files.clear();
    }
    session.responseHandler = std::make_shared<ReceiveAnswerStream>();
    auto answer = session.responseHandler->future();
    const QString sessionId = session.sessionId;
    // An own device is known by the certificate it presented on this
    // connection, not by the record it sent: over HTTP there is none.
    const bool fromOwnDevice = senderIsOwnDevice(session, request.clientFingerprint);
    const bool atOnce = fromOwnDevice || (c.read(settingsProvider).state().quickSave && !session.message());
    m_ownDeviceSession = fromOwnDevice ? sessionId : QString();

    std::optional<QString> replaced;
    // Moved in: a copy left here would share the file list, and the first
    // change to the session would then copy all of it.
    m_server.updateState([&session, &replaced](ServerState next) {
        if (next.session)
            replaced = next.session->sessionId;
        next.session = std::move(session); // replaces a session that has ended (see blocksOffers)
        return next;
    });
    if (replaced) {
        c.read(progressProvider).removeSession(*replaced);
        emit m_server.receiveSessionReplaced(*replaced);
    }
    // A sender that leaves before it has the answer takes its offer along.
    QFuture<bool> ended = request.ended;
    ended.then(&m_server, [this, sessionId](bool gone) {
        if (gone)
            senderLeft(sessionId);
    });

    if (atOnce)
        return ready(applyAnswer(sessionId, {ReceiveAnswer::Kind::accepted, {}}, true));

    showFromTray();
    emit m_server.receivePageRequested();
    return answer.then(&m_server,
                       [this, sessionId](const ReceiveAnswer &a) { return applyAnswer(sessionId, a, false); });
}

bool ReceiveSession::senderIsOwnDevice(const ReceiveSessionState &session, const QString &clientFingerprint)
{
    try {
        return isOwnDevicePeer(m_server.owner(), session.sender, clientFingerprint);
    } catch (const std::exception &e) {
        log.warning(QStringLiteral("own device check error"), QString::fromUtf8(e.what()));
        return false;
    }
}

HttpServerResponse ReceiveSession::applyAnswer(const QString &sessionId, const ReceiveAnswer &answer,
                                               bool acceptedAtOnce)
{
    const auto &state = m_server.state();
    if (!state || !state->session || state->session->sessionId != sessionId ||
        answer.kind == ReceiveAnswer::Kind::abandoned || state->session->status != SessionStatus::waiting)
        return invalidState();
    if (answer.kind == ReceiveAnswer::Kind::declined) {
        closeSession();
        return HttpServerResponse::refusal(403, QStringLiteral("File request declined by recipient"));
    }
    if (!acceptedAtOnce && answer.selection.isEmpty()) {
        closeSession();
        HttpServerResponse nothing;
        nothing.status = 204;
        return nothing;
    }

    QList<std::pair<QString, QString>> reply;                                      // file id → token
    std::shared_ptr<ReceiveAnswerStream> stream = state->session->responseHandler; // released after the update
    // Accepted at once, every file is taken under its own name.
    const QStringList tokens = newUuids(acceptedAtOnce ? state->session->files.size() : answer.selection.size());
    reply.reserve(tokens.size());
    updateReceiveSession(m_server, sessionId, [&](ReceiveSessionState &session) {
        qsizetype used = 0;
        for (auto it = session.files.begin(); it != session.files.end(); ++it) {
            ReceivingFile &file = it.value();
            const auto chosen = acceptedAtOnce ? answer.selection.cend() : answer.selection.constFind(it.key());
            if (acceptedAtOnce || chosen != answer.selection.cend()) {
                file.token = tokens.at(used++);
                file.desiredName = acceptedAtOnce ? file.file.fileName : *chosen;
                file.status = FileStatus::queue;
                reply.emplace_back(it.key(), *file.token);
            } else {
                file.token.reset();
                file.desiredName.reset();
                file.status = FileStatus::skipped;
            }
        }
        session.status = SessionStatus::sending;
        session.responseHandler.reset();
    });
    // An honest sender begins its first upload as soon as it has the answer:
    // one that has not within the stall time holds the session for nothing,
    // and every other sender would be refused meanwhile. The person's time to
    // decide ends here, so it is never counted.
    m_idle.start(std::min<std::chrono::milliseconds>(m_server.owner().read(transferStallProvider), idleTimeout));
    m_awaitingFirstUpload = true;
    // Accepted without asking: the progress page opens, but the window stays
    // as it is (hidden in the tray, say) — only an offer that asks raises it.
    if (acceptedAtOnce)
        emit m_server.progressPageRequested(sessionId);
    return HttpServerResponse::text(200, prepareUploadResponseText(sessionId, std::move(reply)), "application/json");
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
    const ReceiveSessionState &session = *state->session;
    const QString sessionId = session.sessionId;
    if (session.status == SessionStatus::sending && senderHasEnded(session)) {
        // The sender has ended its session with files it never sent (it
        // could not read them): those are missing, the rest arrived.
        log.info(QStringLiteral("The sender of session %1 ended it").arg(sessionId));
        updateReceiveSession(m_server, sessionId, [](ReceiveSessionState &s) {
            for (ReceivingFile &file : s.files) {
                if (file.status != FileStatus::queue)
                    continue;
                file.status = FileStatus::failed;
                file.token.reset();
                file.errorMessage = notSentText();
            }
        });
        // The missing files have no progress: they count as neither arrived
        // nor transferred.
        finishSession(sessionId);
        return;
    }
    const bool waiting = session.status == SessionStatus::waiting;
    std::shared_ptr<ReceiveAnswerStream> stream = session.responseHandler;
    m_server.updateState([](ServerState next) {
        next.session->status = SessionStatus::canceledBySender;
        next.session->endTime = monotonicMs();
        next.session->responseHandler.reset();
        // The upload under way breaks off with the sender's cancel.
        for (ReceivingFile &f : next.session->files) {
            if (f.status == FileStatus::sending) {
                f.status = FileStatus::failed;
                f.errorMessage = canceledText();
            }
        }
        return next;
    });
    if (waiting)
        emit m_server.receivePageCloseRequested();
    if (stream)
        stream->answer({}); // the waiting offer ends; its sender no longer listens
}

bool ReceiveSession::senderHasEnded(const ReceiveSessionState &session) const
{
    if (m_lastSettledSession != session.sessionId || !m_lastSettledSaved)
        return false;
    for (const ReceivingFile &f : session.files)
        if (f.status == FileStatus::sending)
            return false;
    return true;
}

void ReceiveSession::settleFile(const QString &sessionId, const QString &fileId,
                                const std::optional<QString> &savedPath, const QString &error, ErrorKind kind)
{
    const auto &state = m_server.state();
    if (!state || !state->session || state->session->sessionId != sessionId ||
        state->session->status != SessionStatus::sending)
        return;
    noteActivity();
    m_lastSettledSession = sessionId;
    m_lastSettledSaved = savedPath.has_value();
    m_lastSettledBrokeOff = !savedPath && bodyBrokeOff(kind);
    updateReceiveSession(m_server, sessionId, [&](ReceiveSessionState &s) {
        ReceivingFile &f = s.files[fileId];
        if (savedPath) {
            f.status = FileStatus::finished;
            f.path = savedPath;
            // The name it got: a taken name was numbered ("a-2.txt").
            f.desiredName = savedName(f.desiredName.value_or(f.file.fileName), *savedPath);
            f.savedToGallery = false;
            f.errorMessage.reset();
        } else {
            f.status = FileStatus::failed;
            f.path.reset();
            f.errorMessage = error;
        }
    });
    // Only a saved file counts as arrived: the bytes of a failed one were
    // not kept, so they count for nothing.
    m_server.owner().read(progressProvider).setProgress(sessionId, fileId, savedPath ? 1.0 : 0.0);
    // From the end: files are sent in their order, so one still to come is
    // found at once, where a scan from the front would pass every finished one.
    const QList<ReceivingFile> &files = m_server.state()->session->files.values();
    const auto due = [](const ReceivingFile &f) {
        return f.status == FileStatus::queue || f.status == FileStatus::sending;
    };
    if (std::none_of(files.crbegin(), files.crend(), due)) {
        finishSession(sessionId);
        return;
    }
    if (!m_lastSettledBrokeOff || std::any_of(files.cbegin(), files.cend(), [](const ReceivingFile &f) {
            return f.status == FileStatus::sending;
        }))
        return;
    if (kind == ErrorKind::noProgress) {
        // Nothing came from the sender for the stall time already.
        giveUpOnSender(sessionId);
        return;
    }
    // The connection ended: a sender that goes on sends its next file at
    // once; one that is gone has the stall time to show it is not.
    m_idle.start(m_server.owner().read(transferStallProvider));
}

void ReceiveSession::giveUpOnSender(const QString &sessionId)
{
    log.info(QStringLiteral("The sender of session %1 stopped sending").arg(sessionId));
    const QString reason = errorText(ErrorKind::noProgress);
    updateReceiveSession(m_server, sessionId, [&reason](ReceiveSessionState &s) {
        for (ReceivingFile &file : s.files) {
            if (file.status != FileStatus::queue)
                continue;
            file.status = FileStatus::failed;
            file.token.reset();
            file.errorMessage = reason;
        }
    });
    finishSession(sessionId);
}

void ReceiveSession::finishSession(const QString &sessionId)
{
    bool textOffer = false;
    bool failed = false;
    std::optional<ReceiveSessionState> ended;
    updateReceiveSession(m_server, sessionId, [&](ReceiveSessionState &s) {
        for (const ReceivingFile &f : std::as_const(s.files))
            failed = failed || f.status == FileStatus::failed;
        s.status = failed ? SessionStatus::finishedWithErrors : SessionStatus::finished;
        s.endTime = monotonicMs();
        textOffer = s.message().has_value();
        ended = s;
    });
    Container &c = m_server.owner();
    // A sender that names a device without proving to be it (one of the
    // account's devices among them) would show in that device's
    // conversation: only a stranger's session, or the proven device's, is
    // copied.
    const bool unproven = ended &&
        (!ended->senderUnprovenFrom.isEmpty() ||
         (sessionId != m_ownDeviceSession && c.read(cloudDeviceProvider).isMyDevice(ended->sender)));
    if (unproven)
        log.info(QStringLiteral("The sender named a device without proving it: not copied into the account's "
                                "history"));
    if (ended && !unproven) {
        // Signed in, the session is copied into the account's history with the sender.
        const QString msgId = newUuid();
        QList<MsgFileData> records;
        for (const ReceivingFile &f : std::as_const(ended->files)) {
            MsgFileData record = lanFileRecord(msgId, f.file, false, f.path);
            if (f.path && f.desiredName) // a saved file under the name it got
                record.fileName = *f.desiredName;
            records << record;
        }
        copyFilesToCloudHistory(c, msgId, records, ended->sender.did.value_or(QString()),
                                c.read(deviceFullInfoProvider).state().did.value_or(QString()));
    }
    if (!textOffer && !failed) {
        // After this request's answer: a file offer closes with its progress
        // page. One with errors stays, so that its page shows which files
        // failed, until the page closes it or a new offer replaces it.
        QTimer::singleShot(0, &m_server, [this, sessionId] {
            const auto &state = m_server.state();
            if (!state || !state->session || state->session->sessionId != sessionId)
                return;
            closeSession();
            emit m_server.progressPageCloseRequested();
        });
    }
    log.info(QStringLiteral("Received all files."));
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
    m_awaitingFirstUpload = false;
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
    if (m_lastSettledSession == state->session->sessionId && m_lastSettledBrokeOff) {
        // The last upload broke off and nothing came since.
        giveUpOnSender(state->session->sessionId);
        return;
    }
    if (m_awaitingFirstUpload) {
        log.info(QStringLiteral("Session %1 saw no upload within %2 ms of its answer")
                     .arg(state->session->sessionId)
                     .arg(m_idle.interval()));
        cancelBySender();
        return;
    }
    log.info(QStringLiteral("Session %1 saw no request for %2 s")
                 .arg(state->session->sessionId)
                 .arg(std::chrono::duration_cast<std::chrono::seconds>(idleTimeout).count()));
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

void ReceiveSession::declineFileRequest() { answer({ReceiveAnswer::Kind::declined, {}}); }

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
