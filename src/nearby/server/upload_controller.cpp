#include "nearby/server/upload_controller.h"

#include "model/error.h"
#include "core/i18n/error_text.h"
#include "core/logging/logger.h"
#include "core/util/monotonic_clock.h"
#include "core/util/thread_handover.h"
#include "nearby/http/http_answer.h"
#include "nearby/server/receive_session.h"
#include "nearby/server/server_notifier.h"
#include "nearby/transfer/file_saver.h"
#include "nearby/transfer/progress_notifier.h"
#include "nearby/transfer/receive_history_notifier.h"
#include "nearby/transfer/saving_path.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QThread>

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
    return state && state->session && state->session->sessionId == sessionId &&
        state->session->status == SessionStatus::sending;
}

// Writes the body into its file and, once the file is saved, calls saved
// with its path on the same file thread. The file is made by create on the file thread when
// the first byte (or the end) comes, unless it was made already.
class SavingSink final : public BodySink {
public:
    SavingSink(std::function<std::shared_ptr<FileSaver>()> create, std::function<void(const QString &)> saved)
        : m_create(std::move(create)), m_saved(std::move(saved))
    {}
    void write(const char *data, qsizetype size) override { saver().write(data, size); }
    void finish() override
    {
        saver().finish();
        m_saved(m_saver->path());
    }
    // The file once made; read it after the body's outcome came back.
    const std::shared_ptr<FileSaver> &made() const { return m_saver; }

private:
    FileSaver &saver()
    {
        if (!m_saver)
            m_saver = m_create();
        return *m_saver;
    }

    std::function<std::shared_ptr<FileSaver>()> m_create;
    std::function<void(const QString &)> m_saved;
    std::shared_ptr<FileSaver> m_saver;
};

} // namespace

// The receiving session as the network thread checks uploads against it:
// published by the main thread when the session starts to receive (and when
// its folder changes), never changed afterwards but for the atomics.
struct UploadController::Snapshot {
    struct File {
        ReceivingFile file;
        std::optional<QString> token; // none: not accepted
    };
    QString sessionId;
    QString destination;
    Device sender;
    QString senderUnprovenFrom;
    // Every file of the session by its position, with its token when the
    // session began to receive; the positions are the session's own index,
    // shared rather than built again.
    QHash<QString, qsizetype> positions;
    QList<File> files;
    // Whether each file's token was served, by either thread: a token serves once.
    std::shared_ptr<std::atomic<bool>[]> served;
    // True while the session receives; cleared on the main thread the moment
    // it stops (ended, cancelled, closed).
    std::shared_ptr<std::atomic<bool>> live;
};

UploadController::UploadController(ServerNotifier &server, ReceiveSession &session)
    : m_server(server), m_session(session)
{
    QObject::connect(&m_server, &NotifierBase::stateChanged, &m_server, [this] { publishSnapshot(); });
}

UploadController::~UploadController() = default;

std::shared_ptr<const UploadController::Snapshot> UploadController::snapshot() const
{
    std::lock_guard lock(m_snapshotMutex);
    return m_snapshot;
}

void UploadController::publishSnapshot()
{
    const auto current = snapshot();
    const auto &state = m_server.state();
    const ReceiveSessionState *session = state && state->session ? &*state->session : nullptr;
    const bool receiving = session && session->status == SessionStatus::sending;
    if (current && (!receiving || current->sessionId != session->sessionId)) {
        current->live->store(false);
        std::lock_guard lock(m_snapshotMutex);
        m_snapshot.reset();
    } else if (current && current->destination == session->destinationDirectory) {
        return; // the common case: one file's progress
    }
    if (!receiving)
        return;
    auto next = std::make_shared<Snapshot>();
    if (current) {
        *next = *current; // the folder changed: the same files, tokens and flags
        next->destination = session->destinationDirectory;
    } else {
        next->sessionId = session->sessionId;
        next->destination = session->destinationDirectory;
        next->sender = session->sender;
        next->senderUnprovenFrom = session->senderUnprovenFrom;
        next->live = std::make_shared<std::atomic<bool>>(true);
        next->positions = session->files.positions();
        next->files.reserve(session->files.size());
        for (const ReceivingFile &f : session->files)
            next->files.append({f, f.token});
        next->served.reset(new std::atomic<bool>[std::size_t(next->files.size())]());
    }
    std::lock_guard lock(m_snapshotMutex);
    m_snapshot = std::move(next);
}

bool UploadController::claimToken(const Snapshot &snapshot, const QString &fileId, const QString &token)
{
    const qsizetype at = snapshot.positions.value(fileId, -1);
    if (at < 0 || snapshot.files.at(at).token != token)
        return false;
    return !snapshot.served[std::size_t(at)].exchange(true);
}

QFuture<HttpServerResponse> UploadController::upload(const HttpServerRequest &request)
{
    const auto &state = m_server.state();
    if (!state || !state->session)
        return ready(HttpServerResponse::refusal(409, QStringLiteral("No session")));
    const ReceiveSessionState &session = *state->session;
    if (request.remoteAddress != session.sender.ip) {
        log.warning(
            QStringLiteral("Invalid ip address: %1 (expected: %2)").arg(request.remoteAddress, session.sender.ip));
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
        log.warning(
            QStringLiteral("Missing parameters: fileId=%1, token=%2, sessionId=%3")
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

    // Served on the network thread meanwhile, which the state shows only later.
    const auto published = snapshot();
    if (published && published->sessionId == session.sessionId && !claimToken(*published, *fileId, *token)) {
        log.warning(QStringLiteral("Wrong fileId: %1 (token served)").arg(*fileId));
        return ready(HttpServerResponse::refusal(403, QStringLiteral("Invalid token")));
    }

    const ReceivingFile file = *found;
    const QString id = session.sessionId;
    const QString destination = session.destinationDirectory;
    const Device sender = session.sender;
    const QString unprovenFrom = session.senderUnprovenFrom;
    begin(id, *fileId);

    const qint64 size = file.file.size;
    FileSaver::Progress progress;
    if (size > 0) {
        // Called on the network thread; the progress lives on the main thread.
        progress = [guard = QPointer<ServerNotifier>(&m_server), id, fileId = *fileId, size](qint64 written) {
            if (written >= size)
                return; // the end: settling the file sets it to 1.0 right after
            QMetaObject::invokeMethod(QCoreApplication::instance(),
                                      HandedOver([guard, id, fileId, fraction = double(written) / double(size)] {
                                          if (guard && isCurrentSending(guard->state(), id))
                                              guard->owner().read(progressProvider).setProgress(id, fileId, fraction);
                                      }),
                                      Qt::QueuedConnection);
        };
    }

    std::shared_ptr<FileSaver> saver;
    try {
        saver = FileSaver::create(destination, file.desiredName.value_or(QString()), size, file.file.lastModifiedMilli,
                                  std::move(progress));
    } catch (const Error &e) {
        log.severe(QStringLiteral("Failed to save file"), e.message());
        m_session.settleFile(id, *fileId, std::nullopt, errorText(e), e.errorKind());
        return ready(HttpServerResponse::refusal(500, QStringLiteral("Could not save file")));
    }
    log.info(QStringLiteral("Saving %1 to %2").arg(file.file.fileName, saver->path()));
    return save(
        request, file, id, sender, unprovenFrom, [saver] { return saver; }, true);
}

std::optional<QFuture<HttpServerResponse>> UploadController::uploadEarly(const HttpServerRequest &request)
{
    const auto published = snapshot();
    if (!published || !published->live->load() || request.remoteAddress != published->sender.ip)
        return std::nullopt;
    const auto fileId = request.queryValue(QStringLiteral("fileId"));
    const auto token = request.queryValue(QStringLiteral("token"));
    const auto sessionId = request.queryValue(QStringLiteral("sessionId"));
    // Anything but a valid upload goes to the main thread, which refuses it.
    if (!fileId || !token || !sessionId || *sessionId != published->sessionId ||
        !claimToken(*published, *fileId, *token))
        return std::nullopt;
    const ReceivingFile file = published->files.at(published->positions.value(*fileId)).file;
    auto create = [destination = published->destination, file] {
        auto saver = FileSaver::create(destination, file.desiredName.value_or(QString()), file.file.size,
                                       file.file.lastModifiedMilli);
        log.info(QStringLiteral("Saving %1 to %2").arg(file.file.fileName, saver->path()));
        return saver;
    };
    return save(request, file, published->sessionId, published->sender, published->senderUnprovenFrom,
                std::move(create), false);
}

void UploadController::begin(const QString &sessionId, const QString &fileId)
{
    if (!isCurrentSending(m_server.state(), sessionId))
        return;
    updateReceiveSession(m_server, sessionId, [&](ReceiveSessionState &s) {
        ReceivingFile &f = s.files[fileId];
        f.status = FileStatus::sending;
        f.token.reset(); // a token serves once
        if (!s.startTime)
            s.startTime = monotonicMs();
    });
    m_session.noteActivity();
}

QFuture<HttpServerResponse> UploadController::save(const HttpServerRequest &request, const ReceivingFile &file,
                                                   const QString &id, const Device &sender, const QString &unprovenFrom,
                                                   std::function<std::shared_ptr<FileSaver>()> create, bool begun)
{
    auto answer = std::make_shared<HttpAnswer>();
    const auto published = snapshot();
    const std::shared_ptr<const std::atomic<bool>> live =
        published && published->sessionId == id ? published->live : std::make_shared<std::atomic<bool>>(false);
    // On the file thread once the file is written, closed and named: while
    // its session still receives, the sender has its 200 at once and the
    // bookkeeping follows on the main thread, queued before anything the
    // sender can send after reading the answer. Otherwise the main thread
    // answers below, as for a session that ended meanwhile.
    auto saved = [this, guard = QPointer<ServerNotifier>(&m_server), live, answer, file, id, sender, unprovenFrom,
                  begun](const QString &path) {
        if (!live->load())
            return;
        QMetaObject::invokeMethod(QCoreApplication::instance(),
                                  HandedOver([this, guard, file, id, sender, unprovenFrom, path, begun] {
                                      if (!guard)
                                          return;
                                      if (!begun)
                                          begin(id, file.file.id);
                                      recordSaved(file, id, sender, unprovenFrom, path, true);
                                  }),
                                  Qt::QueuedConnection);
        answer->give(HttpServerResponse::json(200));
    };
    auto sink = std::make_shared<SavingSink>(std::move(create), std::move(saved));
    QFuture<qint64> body = request.bodyStream->pipeTo(sink);
    auto settlePiped = [this, sink, file, id, sender, unprovenFrom, answer, begun](QFuture<qint64> piped) {
        const std::shared_ptr<FileSaver> &saver = sink->made();
        try {
            piped.result(); // rethrows a broken body or a refused write
        } catch (const std::exception &e) {
            if (saver)
                saver->fail();
            log.severe(QStringLiteral("Failed to save file"), QString::fromUtf8(e.what()));
            if (!begun)
                begin(id, file.file.id);
            m_session.settleFile(id, file.file.id, std::nullopt, errorText(e), errorKindOf(e));
            answer->give(HttpServerResponse::refusal(500, QStringLiteral("Could not save file")));
            return;
        }
        if (answer->given())
            return;
        if (!begun)
            begin(id, file.file.id);
        answer->give(recordSaved(file, id, sender, unprovenFrom, saver->path(), false));
    };
    // The body's future finishes on the main thread, and its continuation is
    // attached there too. Qt 6.4 keeps a continuation after running it: one
    // attached on another thread just as the future finishes can run a
    // second time, with the promise it was given already moved away, and
    // that run crashes.
    if (QThread::currentThread() == m_server.thread()) {
        body.then(&m_server, std::move(settlePiped));
    } else {
        QMetaObject::invokeMethod(&m_server, HandedOver([this, body, settlePiped = std::move(settlePiped)]() mutable {
            body.then(&m_server, std::move(settlePiped));
        }),
                                  Qt::QueuedConnection);
    }
    return answer->future();
}

HttpServerResponse UploadController::recordSaved(const ReceivingFile &file, const QString &sessionId,
                                                 const Device &sender, const QString &unprovenFrom, const QString &path,
                                                 bool answered)
{
    const QString fileId = file.file.id;
    // The file is on disk: it goes to the history even when its session
    // ended meanwhile, so that no received file is unlisted.
    ReceiveHistoryEntry entry;
    entry.id = ReceiveHistoryNotifier::entryId(sessionId, fileId);
    // The name it got: a taken name was numbered ("a-2.txt").
    entry.fileName = savedName(file.desiredName.value_or(file.file.fileName), path);
    entry.fileType = file.file.fileType;
    entry.path = path;
    entry.fileSize = file.file.size;
    entry.senderAlias = sender.alias;
    entry.senderDeviceId = sender.did;
    entry.timestamp = QDateTime::currentDateTime();
    if (!unprovenFrom.isEmpty())
        entry.unprovenFrom = unprovenFrom; // marked as its sender's texts are
    m_server.owner().read(receiveHistoryProvider).addEntry(entry).onFailed(&m_server, [](const std::exception &e) {
        log.warning(QStringLiteral("Could not record the received file"), QString::fromUtf8(e.what()));
    });
    if (!isCurrentSending(m_server.state(), sessionId)) {
        if (answered) {
            // Answered 200 just before its session ended: the session keeps
            // it as saved, as it would had the answer come a moment later.
            updateReceiveSession(m_server, sessionId, [&](ReceiveSessionState &s) {
                ReceivingFile &f = s.files[fileId];
                f.status = FileStatus::finished;
                f.path = path;
                f.desiredName = entry.fileName;
            });
        }
        return HttpServerResponse::refusal(500, QStringLiteral("Server is in invalid state"));
    }
    m_session.settleFile(sessionId, fileId, path, {});
    log.info(QStringLiteral("Saved %1.").arg(file.file.fileName));
    const auto &now = m_server.state();
    if (now && now->session && now->session->sessionId == sessionId &&
        now->session->files.value(fileId).status == FileStatus::finished)
        return HttpServerResponse::json(200);
    return HttpServerResponse::refusal(500, QStringLiteral("Could not save file"));
}

} // namespace kvr
