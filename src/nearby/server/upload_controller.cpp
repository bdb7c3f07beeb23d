#include "nearby/server/upload_controller.h"

#include "core/error.h"
#include "core/logging/logger.h"
#include "core/util/thread_handover.h"
#include "nearby/server/receive_session.h"
#include "nearby/server/server_notifier.h"
#include "nearby/device_full_info.h"
#include "nearby/transfer/cloud_history_copy.h"
#include "nearby/transfer/file_saver.h"
#include "nearby/transfer/progress_notifier.h"
#include "nearby/transfer/receive_history_notifier.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <QUuid>

namespace kvr {

static const Logger log("ReceiveController");

namespace {

QFuture<HttpServerResponse> ready(HttpServerResponse response)
{
    return QtFuture::makeReadyFuture(std::move(response));
}

QString orNull(const std::optional<QString> &value) { return value ? *value : QStringLiteral("null"); }

bool isCurrentSending(const std::optional<ServerState> &state, const QString &sessionId)
{
    return state && state->session && state->session->sessionId == sessionId
        && state->session->status == SessionStatus::sending;
}

} // namespace

QFuture<HttpServerResponse> UploadController::upload(const HttpServerRequest &request)
{
    const auto &state = m_server.state();
    if (!state || !state->session)
        return ready(HttpServerResponse::refusal(409, QStringLiteral("No session")));
    const ReceiveSessionState &session = *state->session;
    if (request.remoteAddress != session.sender.ip) {
        log.warning(QStringLiteral("Invalid ip address: %1 (expected: %2)").arg(request.remoteAddress, session.sender.ip));
        return ready(HttpServerResponse::refusal(403, QStringLiteral("Invalid IP address: ") + request.remoteAddress));
    }
    if (session.status != SessionStatus::sending) {
        log.warning(QStringLiteral("Wrong state: %1 (expected: sending)").arg(enumName(session.status)));
        return ready(HttpServerResponse::refusal(409, QStringLiteral("Recipient is in wrong state")));
    }
    const auto fileId = request.queryValue(QStringLiteral("fileId"));
    const auto token = request.queryValue(QStringLiteral("token"));
    const auto sessionId = request.queryValue(QStringLiteral("sessionId"));
    if (!fileId || !token || !sessionId) {
        // The token itself never goes to the log.
        log.warning(QStringLiteral("Missing parameters: fileId=%1, token=%2, sessionId=%3")
                        .arg(orNull(fileId), token ? QStringLiteral("***") : QStringLiteral("null"), orNull(sessionId)));
        return ready(HttpServerResponse::refusal(400, QStringLiteral("Missing parameters")));
    }
    if (*sessionId != session.sessionId) {
        log.warning(QStringLiteral("Wrong session id: %1 (expected: %2)").arg(*sessionId, session.sessionId));
        return ready(HttpServerResponse::refusal(403, QStringLiteral("Invalid session id")));
    }
    const auto found = session.files.constFind(*fileId);
    if (found == session.files.constEnd() || !found->token || *found->token != *token) {
        log.warning(QStringLiteral("Wrong fileId: %1 (expected: %2)")
                        .arg(*fileId, found == session.files.constEnd() ? QStringLiteral("null") : found->file.id));
        return ready(HttpServerResponse::refusal(403, QStringLiteral("Invalid token")));
    }

    const ReceivingFile file = *found;
    const QString id = session.sessionId;
    const QString destination = session.destinationDirectory;
    const Device sender = session.sender;
    updateReceiveSession(m_server, id, [&](ReceiveSessionState &s) {
        ReceivingFile &f = s.files[*fileId];
        f.status = FileStatus::sending;
        f.token.reset(); // a token serves once
        if (!s.startTime)
            s.startTime = QDateTime::currentMSecsSinceEpoch();
    });
    m_session.noteActivity();

    const qint64 size = file.file.size;
    FileSaver::Progress progress;
    if (size > 0) {
        // Called on the network thread; the progress lives on the main thread.
        progress = [guard = QPointer<ServerNotifier>(&m_server), id, fileId = *fileId, size](qint64 written) {
            if (written >= size)
                return; // the end: settling the file sets it to 1.0 right after
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                HandedOver([guard, id, fileId, fraction = double(written) / double(size)] {
                    if (guard && isCurrentSending(guard->state(), id))
                        guard->owner().read(progressProvider).setProgress(id, fileId, fraction);
                }),
                Qt::QueuedConnection);
        };
    }

    std::shared_ptr<FileSaver> saver;
    try {
        saver = FileSaver::create(destination, file.desiredName.value_or(QString()), size,
                                  file.file.lastModifiedMilli, std::move(progress));
    } catch (const Error &e) {
        log.severe(QStringLiteral("Failed to save file"), e.message());
        settle(id, *fileId, std::nullopt, e.message());
        return ready(HttpServerResponse::refusal(500, QStringLiteral("Could not save file")));
    }
    log.info(QStringLiteral("Saving %1 to %2").arg(file.file.fileName, saver->path()));

    return request.bodyStream->pipeTo(saver).then(
        &m_server, [this, saver, file, id, sender](QFuture<qint64> piped) {
            const QString fileId = file.file.id;
            try {
                piped.result(); // rethrows a broken body or a refused write
            } catch (const std::exception &e) {
                saver->fail();
                const QString error = dynamic_cast<const Error *>(&e) ? static_cast<const Error &>(e).message()
                                                                       : QString::fromUtf8(e.what());
                log.severe(QStringLiteral("Failed to save file"), error);
                settle(id, fileId, std::nullopt, error);
                return HttpServerResponse::refusal(500, QStringLiteral("Could not save file"));
            }
            // The file is on disk: it goes to the history even when its
            // session ended meanwhile, so that no received file is unlisted.
            ReceiveHistoryEntry entry;
            entry.id = ReceiveHistoryNotifier::entryId(id, fileId);
            entry.fileName = file.desiredName.value_or(file.file.fileName);
            entry.fileType = file.file.fileType;
            entry.path = saver->path();
            entry.fileSize = file.file.size;
            entry.senderAlias = sender.alias;
            entry.senderDeviceId = sender.did;
            entry.timestamp = QDateTime::currentDateTime();
            m_server.owner().read(receiveHistoryProvider).addEntry(entry).onFailed(&m_server, [](const std::exception &e) {
                log.warning(QStringLiteral("Could not record the received file"), QString::fromUtf8(e.what()));
            });
            if (!isCurrentSending(m_server.state(), id))
                return HttpServerResponse::refusal(500, QStringLiteral("Server is in invalid state"));
            settle(id, fileId, saver->path(), {});
            log.info(QStringLiteral("Saved %1.").arg(file.file.fileName));
            const auto &now = m_server.state();
            if (now && now->session && now->session->sessionId == id
                && now->session->files.value(fileId).status == FileStatus::finished)
                return HttpServerResponse::json(200);
            return HttpServerResponse::refusal(500, QStringLiteral("Could not save file"));
        });
}

void UploadController::settle(const QString &sessionId, const QString &fileId, const std::optional<QString> &savedPath,
                              const QString &error)
{
    if (!isCurrentSending(m_server.state(), sessionId))
        return;
    m_session.noteActivity();
    updateReceiveSession(m_server, sessionId, [&](ReceiveSessionState &s) {
        ReceivingFile &f = s.files[fileId];
        if (savedPath) {
            f.status = FileStatus::finished;
            f.path = savedPath;
            f.savedToGallery = false;
            f.errorMessage.reset();
        } else {
            f.status = FileStatus::failed;
            f.path.reset();
            f.errorMessage = error;
        }
    });
    m_server.owner().read(progressProvider).setProgress(sessionId, fileId, 1.0);
    // From the end: files are sent in their order, so one still to come is
    // found at once, where a scan from the front would pass every finished one.
    const QList<ReceivingFile> &files = m_server.state()->session->files.values();
    for (auto f = files.crbegin(); f != files.crend(); ++f)
        if (f->status == FileStatus::queue || f->status == FileStatus::sending)
            return;
    finishSession(sessionId);
}

void UploadController::finishSession(const QString &sessionId)
{
    bool textOffer = false;
    std::optional<ReceiveSessionState> ended;
    updateReceiveSession(m_server, sessionId, [&textOffer, &ended](ReceiveSessionState &s) {
        bool failed = false;
        for (const ReceivingFile &f : std::as_const(s.files))
            failed = failed || f.status == FileStatus::failed;
        s.status = failed ? SessionStatus::finishedWithErrors : SessionStatus::finished;
        s.endTime = QDateTime::currentMSecsSinceEpoch();
        textOffer = s.message().has_value();
        ended = s;
    });
    if (ended) {
        // Signed in, the session is copied into the account's history with the sender.
        const QString msgId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QList<MsgFileData> records;
        for (const ReceivingFile &f : std::as_const(ended->files))
            records << lanFileRecord(msgId, f.file, false, f.path);
        Container &c = m_server.owner();
        copyFilesToCloudHistory(c, msgId, records, ended->sender.did.value_or(QString()),
                                c.read(deviceFullInfoProvider).state().did.value_or(QString()));
    }
    if (!textOffer) {
        // After this request's answer: a file offer closes with its progress page.
        QTimer::singleShot(0, &m_server, [this, sessionId] {
            const auto &state = m_server.state();
            if (!state || !state->session || state->session->sessionId != sessionId)
                return;
            m_session.closeSession();
            emit m_server.progressPageCloseRequested();
        });
    }
    log.info(QStringLiteral("Received all files."));
}

} // namespace kvr
