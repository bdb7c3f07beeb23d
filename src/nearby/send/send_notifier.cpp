#include "nearby/send/send_notifier.h"

#include "nearby/transfer/cloud_history_copy.h"
#include "core/logging/logger.h"
#include "core/settings/settings_notifier.h"
#include "core/util/monotonic_clock.h"
#include "core/util/uuids.h"
#include "nearby/api_route.h"
#include "nearby/device_full_info.h"
#include "nearby/discovery/claimed_origin.h"
#include "nearby/discovery/corvane_device.h"
#include "nearby/http/detail/file_thread.h"
#include "nearby/discovery/multicast_service.h"
#include "nearby/http/http_client_set.h"
#include "nearby/model/peer_device.h"
#include "nearby/send/human_error_message.h"
#include "nearby/send/progress_throttle.h"
#include "nearby/transfer/prepare_upload_dto.h"
#include "nearby/transfer/progress_notifier.h"
#include "nearby/transfer/selected_sending_files_notifier.h"
#include "nearby/transfer/send_history_notifier.h"

#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QFile>
#include <QPromise>
#include <QScopeGuard>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <utility>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvr {

static const Logger log("Send");

namespace {

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// A file up to this size is read before its upload, while earlier ones are
// under way.
constexpr qint64 kReadAheadLimit = 64 * 1024;
// Small files are read ahead in batches of at most this many files and about
// this many bytes: one file-thread job for many files, where a job per file
// woke a thread for every file.
constexpr int kReadAheadFiles = 64;
constexpr qint64 kReadAheadBytes = 1024 * 1024;
// Uploads handed to the client beyond the one in flight: the network thread
// starts each as soon as the one before has its answer, so a main thread that
// is late (or hears of several answers at once) never holds the transfer up.
constexpr int kUploadsAhead = 32;
// The share of an upload whose bytes are all out and whose answer has not
// come: the file shows as full, but it is not counted among those arrived.
const double kSentNotSaved = std::nextafter(1.0, 0.0);

// The whole content of a small file; nothing when it cannot be read or no
// longer has the offered size (the upload then reads the file itself and
// reports what is wrong). Plain system calls (open, fstat, read, close): a run
// of small files pays for each one, and QFile makes several more per file.
std::optional<QByteArray> readSmallFile(const QString &path, qint64 size)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != size)
        return std::nullopt;
    QByteArray read(size, Qt::Uninitialized);
    qint64 got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, read.data() + got, size_t(size - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        got += n;
    }
    return read;
}

// Reads the small files among `files` on a file thread, like the uploads'
// other disk work, each in its place; a larger file's place stays empty. The
// future finishes on that file thread, so it is only polled, never continued
// (a continuation attached on the main thread could race with the finish).
QFuture<QList<std::optional<QByteArray>>> readSmallFiles(const QList<std::pair<QString, qint64>> &files)
{
    auto promise = std::make_shared<QPromise<QList<std::optional<QByteArray>>>>();
    promise->start();
    auto future = promise->future();
    boost::asio::post(detail::fileThreads(), [promise, files] {
        QList<std::optional<QByteArray>> read;
        read.reserve(files.size());
        for (const auto &[path, size] : files)
            read << (path.isEmpty() ? std::nullopt : readSmallFile(path, size));
        promise->addResult(std::move(read));
        promise->finish();
    });
    return future;
}

// Session times are durations: the monotonic clock, which no wall-clock step moves.
qint64 nowMs() { return monotonicMs(); }

bool isLegacy(const Device &target) { return target.version == QLatin1String("1.0"); }

// The token map of an accepted offer and the receiver's session id.
struct OfferAnswer {
    QMap<QString, QString> tokens;
    std::optional<QString> remoteSessionId;
};

// A "1.0" peer answers the token map itself; a current peer a
// PrepareUploadResponseDto. 204 means nothing was accepted.
OfferAnswer readOfferAnswer(const HttpResponse &response, bool legacy)
{
    OfferAnswer answer;
    if (response.status == 204)
        return answer;
    if (legacy) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(response.body, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            throw JsonError(QStringLiteral("malformed JSON: expected an object of tokens"));
        fromJsonValue(doc.object(), answer.tokens);
        return answer;
    }
    // From the text: a token for each of many files is read faster there
    // than from the client's QJsonValue of the reply.
    const auto dto = readPrepareUploadResponse(response.body);
    answer.tokens = dto.files;
    answer.remoteSessionId = dto.sessionId;
    return answer;
}

QList<SendingFile> sendingFiles(const QList<CrossFile> &chosen, const Device &target)
{
    // A single in-memory text goes out as a message: its text is the preview.
    const bool singleText = chosen.size() == 1 && chosen.first().fileType == FileType::text && chosen.first().bytes;
    const QStringList ids = newUuids(chosen.size());
    QList<SendingFile> files;
    files.reserve(chosen.size());
    for (const CrossFile &cross : chosen) {
        SendingFile file;
        file.file.id = ids.at(files.size());
        file.file.fileName = cross.name;
        file.file.size = cross.size;
        file.file.fileType = cross.fileType;
        file.file.lastModifiedMilli = cross.lastModifiedMilli;
        file.file.typeAsName = isLegacy(target);
        if (singleText)
            file.file.preview = QString::fromUtf8(*cross.bytes);
        file.path = cross.path;
        file.bytes = cross.bytes;
        files << std::move(file);
    }
    return files;
}

} // namespace

// One session's run through offer and uploads.
struct SendNotifier::Run {
    QString sessionId;
    Device target;
    // Where the files go while nothing proves the target to be the device
    // it names (unprovenDestination): the history keeps it with each file.
    QString unprovenTo;
    HttpClientSet clients;
    std::shared_ptr<MulticastService> routes;
    QList<SendingFile> accepted;         // the files with tokens after the answer, in order
    QHash<QString, qsizetype> fileIndex; // file id → position in the session's files
    QString uploadUrl;                   // the upload route without its query, chosen once for the session
    std::optional<QString> remoteSessionId;
    // The outcome of the last upload, published together with the start of
    // the next one (or the end of the uploads): one change per file.
    struct Settled {
        QString fileId;
        std::optional<QString> error;
    };
    std::optional<Settled> settled;
    // The uploads go out one after another through this queue, the next as
    // soon as the one before has its answer; this thread keeps up to
    // kUploadsAhead uploads beyond the current one with the client. One
    // cancel handle stops them all: the one in flight is aborted and none
    // after it starts.
    std::shared_ptr<HttpRequestQueue> uploads = std::make_shared<HttpRequestQueue>();
    std::shared_ptr<HttpCancelHandle> uploadCancel = std::make_shared<HttpCancelHandle>();
    int current = 0; // the file shown as being sent
    int queued = 0;  // the files handed to the client so far
    // Small files read ahead: consecutive files of `accepted` from `from`,
    // the batch in use and the one after it.
    struct Ahead {
        int from = 0;
        int count = 0;
        QFuture<QList<std::optional<QByteArray>>> files;
    };
    QList<Ahead> ahead;
    bool anyFailed = false;
    // A file failed without the receiver's answer (it could not be read, or
    // the connection broke): the receiver may still wait for it.
    bool receiverMissedAFile = false;
    // Why an upload stalled (the receiver stopped taking bytes or answering):
    // the files after it fail at once for the same reason, rather than each
    // waiting in turn for a receiver that is gone.
    std::optional<QString> stalled;
    QPromise<void> done;
};

SendNotifier::SendNotifier() = default;
SendNotifier::~SendNotifier() = default;

SendStart SendNotifier::startSession(const Device &target, const QList<CrossFile> &files, bool background)
{
    auto run = std::make_shared<Run>();
    run->done.start();
    run->sessionId = newUuid();
    run->unprovenTo = unprovenDestination(container(), target);
    run->target = pinnedToOwnCertificate(container(), target); // an own device: its certificate, or nothing
    run->clients = container().read(httpClientsProvider).state();
    run->routes = container().read(multicastProvider);

    SendSessionState session;
    session.sessionId = run->sessionId;
    session.background = background;
    session.status = SessionStatus::waiting;
    session.target = target;
    session.files = sendingFiles(files, target);
    session.cancelToken = std::make_shared<HttpCancelHandle>();

    setState(state() + QList<SendSessionState>{session});
    showSendPage(session);
    offer(run);
    return {run->sessionId, run->done.future()};
}

void SendNotifier::offer(const std::shared_ptr<Run> &run)
{
    const auto current = session(run->sessionId);
    if (!current) {
        run->done.finish();
        return;
    }
    HttpRequest request;
    request.method = "POST";
    request.headers = {{"content-type", "application/json"}};
    // Built here and handed over: the offer's text is not kept for the session.
    request.body =
        prepareUploadRequestText(peerRecord<InfoRegisterDto>(container().read(deviceFullInfoProvider).state()),
                                 current->files, [](const SendingFile &f) -> const FileDto & { return f.file; });
    request.fingerprint = run->target.fingerprint;
    request.cancel = current->cancelToken;
    request.secretReply = isLegacy(run->target); // a legacy answer is the bare token map
    run->routes->target(ApiRoute::prepareUpload, run->target)
        .then(this,
              [run, request](const QString &url) mutable {
                  request.url = url;
                  return run->clients.sessionClient->send(std::move(request));
              })
        .unwrap()
        .then(this, [this, run](QFuture<HttpResponse> reply) {
            const QString id = run->sessionId;
            OfferAnswer answer;
            try {
                answer = readOfferAnswer(reply.result(), isLegacy(run->target));
            } catch (const std::exception &e) {
                const auto *http = dynamic_cast<const HttpError *>(&e);
                const int status = http && http->kind() == HttpError::Kind::status ? http->status() : 0;
                const QString text = humanErrorMessage(e);
                log.warning(QStringLiteral("The offer failed"), loggedErrorMessage(e));
                updateSession(id, [status, text](SendSessionState &s) {
                    if (status == 403) {
                        s.status = SessionStatus::declined;
                    } else if (status == 409) {
                        s.status = SessionStatus::recipientBusy;
                    } else {
                        s.status = SessionStatus::finishedWithErrors;
                        s.errorMessage = text;
                    }
                });
                run->done.finish();
                return;
            }
            if (answer.tokens.isEmpty()) {
                // Nothing was accepted, so nothing was sent: the session goes,
                // but it did not finish and the outbox keeps its files.
                const auto s = session(id);
                closeSession(id);
                if (s)
                    returnToRoot(*s);
                run->done.finish();
                return;
            }
            accept(run, answer.tokens, answer.remoteSessionId);
        });
}

void SendNotifier::accept(const std::shared_ptr<Run> &run, const QMap<QString, QString> &tokens,
                          const std::optional<QString> &remoteSessionId)
{
    run->remoteSessionId = remoteSessionId;
    const bool present = updateSession(run->sessionId, [&](SendSessionState &s) {
        run->fileIndex.reserve(s.files.size());
        run->accepted.reserve(tokens.size());
        for (qsizetype i = 0; i < s.files.size(); ++i) {
            SendingFile &file = s.files[i];
            run->fileIndex.insert(file.file.id, i);
            file.token.reset();
        }
        // Each token finds its file by the index: a lookup in the sorted
        // token map for every file would cost a logarithm of the offer.
        for (auto it = tokens.cbegin(); it != tokens.cend(); ++it) {
            const auto at = run->fileIndex.constFind(it.key());
            if (at != run->fileIndex.cend())
                s.files[*at].token = it.value();
        }
        for (SendingFile &file : s.files) {
            if (file.token)
                run->accepted << file;
            else
                file.status = FileStatus::skipped;
        }
        s.remoteSessionId = remoteSessionId;
        s.cancelToken = run->uploadCancel;
        s.status = SessionStatus::sending;
        s.startTime = nowMs();
    });
    if (present)
        showProgressPage(*session(run->sessionId));
    // The address is chosen once (probing the peer's addresses when it has
    // several); each upload only adds its own query.
    run->routes->target(ApiRoute::upload, run->target).then(this, [this, run](QFuture<QString> url) {
        try {
            run->uploadUrl = url.result();
        } catch (const std::exception &e) {
            log.warning(QStringLiteral("Cannot choose the upload address"), loggedErrorMessage(e));
            const Device &t = run->target;
            run->uploadUrl = targetDirect(ApiRoute::upload, t.ip, t.port, t.https, t.version);
        }
        sendNext(run, 0);
    });
}

void SendNotifier::sendNext(const std::shared_ptr<Run> &run, int index)
{
    if (index >= run->accepted.size() || !isSending(run->sessionId)) {
        finishUploads(run);
        return;
    }
    run->current = index;
    queueUploadsAfter(run, index);
    const SendingFile &file = run->accepted.at(index);
    log.info(QStringLiteral("Sending ") + file.file.fileName);
    updateFile(*run, file.file.id, [](SendSessionState &, SendingFile &f) {
        f.status = FileStatus::sending;
        f.errorMessage.reset();
    });
}

void SendNotifier::queueUploadsAfter(const std::shared_ptr<Run> &run, int index)
{
    // Topped up in bursts once half are gone, so that the network thread
    // takes several at one wake-up rather than one at each.
    if (run->queued - (index + 1) > kUploadsAhead / 2)
        return;
    const int last = std::min(index + kUploadsAhead, int(run->accepted.size()) - 1);
    while (run->queued <= last)
        queueUpload(run, run->queued);
}

void SendNotifier::queueUpload(const std::shared_ptr<Run> &run, int index)
{
    run->queued = index + 1;
    const SendingFile &file = run->accepted.at(index);
    const QString id = run->sessionId;
    const QString fileId = file.file.id;

    QueryList query;
    if (run->remoteSessionId)
        query << qMakePair(QStringLiteral("sessionId"), *run->remoteSessionId);
    query << qMakePair(QStringLiteral("fileId"), fileId) << qMakePair(QStringLiteral("token"), *file.token);

    HttpRequest request;
    request.method = "POST";
    request.headers = {{"Content-Length", QByteArray::number(file.file.size)},
                       {"Content-Type", lookupMime(file.file.fileName).toUtf8()}};
    const std::optional<QByteArray> readAhead = takeReadAhead(*run, index);
    if (readAhead)
        request.body = *readAhead;
    else if (file.path)
        request.bodyFile = *file.path; // streamed from disk
    else
        request.body = file.bytes.value_or(QByteArray());
    request.fingerprint = run->target.fingerprint;
    request.cancel = run->uploadCancel;
    request.queue = run->uploads;
    request.promptReply = true; // the receiver answers once the file is saved
    auto throttle = std::make_shared<ProgressThrottle>(100, m_progressClock);
    request.context = this; // progress stops with the notifier
    request.onUploadProgress = [this, id, fileId, throttle](qint64 sent, qint64 total) {
        if (total <= 0 || !throttle->pass() || !hasSession(id))
            return;
        // All bytes out is not arrived: only the receiver's answer that it
        // saved the file makes it whole (record).
        container()
            .read(progressProvider)
            .setProgress(id, fileId, std::min(double(sent) / double(total), kSentNotSaved));
    };

    request.url = run->uploadUrl + QLatin1Char('?') + encodeQuery(query);
    run->clients.sessionClient->send(std::move(request)).then(this, [this, run, index](QFuture<HttpResponse> reply) {
        uploaded(run, index, reply);
    });
}

void SendNotifier::uploaded(const std::shared_ptr<Run> &run, int index, QFuture<HttpResponse> reply)
{
    const SendingFile &file = run->accepted.at(index);
    std::optional<QString> error;
    SendOutcome outcome = SendOutcome::sent;
    QString logged;
    try {
        reply.waitForFinished();
    } catch (const std::exception &e) {
        error = humanErrorMessage(e);
        const auto *http = dynamic_cast<const HttpError *>(&e);
        bool cancelled = (http && http->kind() == HttpError::Kind::cancelled) || !isSending(run->sessionId);
        if (cancelled && run->stalled && isSending(run->sessionId)) {
            // Stopped behind a stalled upload: failed for its reason.
            error = run->stalled;
            cancelled = false;
        } else if (http && http->kind() == HttpError::Kind::timeout && !cancelled && !run->stalled) {
            run->stalled = error;
            run->uploadCancel->cancel();
        }
        outcome = cancelled ? SendOutcome::cancelled : SendOutcome::failed;
        if (!cancelled && (!http || http->kind() != HttpError::Kind::status))
            run->receiverMissedAFile = true;
        logged = loggedErrorMessage(e);
    }
    if (index != run->current) {
        // The loop stopped at an earlier file, whose answer came after this
        // upload had been queued: it counts only if it arrived. The uploads
        // end with the last queued one's answer.
        if (!error) {
            run->settled = Run::Settled{file.file.id, std::nullopt};
            record(*run, index, outcome);
        } else if (hasSession(run->sessionId) && outcome != SendOutcome::cancelled) {
            container().read(progressProvider).setProgress(run->sessionId, file.file.id, 0.0);
        }
        if (index + 1 >= run->queued)
            finishUploads(run);
        else
            updateFile(*run, QString(), [](SendSessionState &, SendingFile &) {});
        return;
    }
    if (error) {
        run->anyFailed = true;
        log.warning(QStringLiteral("Error while sending file ") + file.file.fileName, logged);
    }
    const bool more = index + 1 < run->accepted.size() && isSending(run->sessionId);
    if (more)
        queueUploadsAfter(run, index + 1); // before the bookkeeping: they may be due before that is done
    run->settled = Run::Settled{file.file.id, error};
    record(*run, index, outcome);
    if (more) {
        sendNext(run, index + 1);
    } else if (run->queued > index + 1) {
        // Later uploads may have gone out before the loop stopped: the last
        // one's answer ends the uploads.
        updateFile(*run, QString(), [](SendSessionState &, SendingFile &) {});
    } else {
        finishUploads(run);
    }
}

void SendNotifier::record(Run &run, int index, SendOutcome outcome)
{
    const SendingFile &file = run.accepted.at(index);
    // Arrived is what the receiver saved; a failed upload's bytes count for
    // nothing. One the receiver cancelled keeps how far it had got: the page
    // shows what went before the receiver stopped it (never as arrived).
    if (hasSession(run.sessionId) && outcome != SendOutcome::cancelled)
        container()
            .read(progressProvider)
            .setProgress(run.sessionId, file.file.id, outcome == SendOutcome::sent ? 1.0 : 0.0);
    SendHistoryEntry entry;
    entry.id = file.file.id;
    entry.fileName = file.file.fileName;
    entry.fileType = file.file.fileType;
    entry.path = file.path;
    entry.fileSize = file.file.size;
    entry.receiverAlias = run.target.alias;
    entry.receiverDeviceId = run.target.did;
    entry.timestamp = QDateTime::currentDateTime();
    entry.outcome = outcome;
    if (!run.unprovenTo.isEmpty())
        entry.unprovenTo = run.unprovenTo;
    // Recorded beside the next upload rather than before it; the rows may
    // land in any order, a failure is logged.
    container()
        .read(sendHistoryProvider)
        .addEntry(entry)
        .onFailed(this, [name = entry.fileName](const std::exception &e) {
            log.warning(QStringLiteral("Could not record the sent file ") + name, loggedErrorMessage(e));
            return std::optional<SendHistoryEntry>();
        });
}

std::optional<QByteArray> SendNotifier::takeReadAhead(Run &run, int index)
{
    while (!run.ahead.isEmpty() && run.ahead.first().from + run.ahead.first().count <= index)
        run.ahead.removeFirst();
    std::optional<QByteArray> bytes;
    if (!run.ahead.isEmpty() && run.ahead.first().from <= index && run.ahead.first().files.isFinished() &&
        run.ahead.first().files.resultCount() > 0) {
        const Run::Ahead &batch = run.ahead.first();
        bytes = batch.files.resultAt(0).value(index - batch.from);
    }
    // The files after this one are read from disk while it is on its way,
    // one batch beyond the one in use.
    while (run.ahead.size() < 2) {
        const int from = run.ahead.isEmpty() ? index + 1 : run.ahead.last().from + run.ahead.last().count;
        QList<std::pair<QString, qint64>> files;
        qint64 bytesInBatch = 0;
        bool anySmall = false;
        for (int i = from; i < run.accepted.size() && files.size() < kReadAheadFiles && bytesInBatch < kReadAheadBytes;
             ++i) {
            const SendingFile &next = run.accepted.at(i);
            const bool small = next.path && next.file.size >= 0 && next.file.size <= kReadAheadLimit;
            files.append({small ? *next.path : QString(), next.file.size});
            if (small) {
                bytesInBatch += next.file.size;
                anySmall = true;
            }
        }
        if (files.isEmpty())
            break;
        Run::Ahead batch{from, int(files.size()), {}};
        if (anySmall)
            batch.files = readSmallFiles(files);
        run.ahead.append(batch);
    }
    return bytes;
}

void SendNotifier::finishUploads(const std::shared_ptr<Run> &run)
{
    const QString id = run->sessionId;
    updateFile(*run, QString(), [](SendSessionState &, SendingFile &) {}); // the last upload's outcome
    if (!isSending(id)) {
        log.info(QStringLiteral("Transfer was canceled."));
        run->done.finish();
        return;
    }
    const bool failed = run->anyFailed;
    updateSession(id, [failed](SendSessionState &s) {
        s.status = failed ? SessionStatus::finishedWithErrors : SessionStatus::finished;
        s.endTime = nowMs();
    });
    if (failed) {
        log.info(QStringLiteral("Transfer finished with errors."));
        // Told at once: otherwise the receiver would wait for the files that
        // never reached it until this session's page is closed.
        if (run->receiverMissedAFile)
            notifyReceiver(*session(id));
    } else {
        closeSession(id);
        log.info(QStringLiteral("Transfer finished and session removed."));
        // Sent to one of the account's devices (over HTTPS, pinned to its
        // certificate): a copy in the account's history.
        if (isOwnDeviceRecord(container(), run->target)) {
            const QString msgId = newUuid();
            QList<MsgFileData> records;
            for (const SendingFile &f : std::as_const(run->accepted))
                records << lanFileRecord(msgId, f.file, true, f.path);
            copyFilesToCloudHistory(container(), msgId, records,
                                    container().read(deviceFullInfoProvider).state().did.value_or(QString()),
                                    run->target.did.value_or(QString()));
        }
    }
    run->done.finish();
}

QFuture<void> SendNotifier::cancelSession(const QString &sessionId)
{
    const auto s = session(sessionId);
    if (!s)
        return QtFuture::makeReadyFuture();
    if (s->cancelToken)
        s->cancelToken->cancel();
    // Removed before the receiver is told, so that no further file starts
    // while the cancel request is on its way.
    closeSession(sessionId);
    // Uploads that ended with errors told the receiver when they ended.
    if (s->status == SessionStatus::finishedWithErrors && s->startTime)
        return QtFuture::makeReadyFuture();
    return notifyReceiver(*s);
}

QFuture<void> SendNotifier::notifyReceiver(const SendSessionState &s)
{
    QueryList query;
    if (s.remoteSessionId)
        query << qMakePair(QStringLiteral("sessionId"), *s.remoteSessionId);
    const Device target = s.target;
    const HttpClientSet clients = container().read(httpClientsProvider).state();
    return container()
        .read(multicastProvider)
        ->target(ApiRoute::cancel, target, query)
        .then(this,
              [clients, target](const QString &url) { return clients.scanClient->postEmpty(url, target.fingerprint); })
        .unwrap()
        .then(this, [](QFuture<HttpResponse> reply) {
            try {
                reply.waitForFinished();
            } catch (const std::exception &e) {
                log.warning(QStringLiteral("Error while canceling session"), loggedErrorMessage(e));
            }
        });
}

void SendNotifier::cancelSessionByReceiver(const QString &sessionId)
{
    const auto s = session(sessionId);
    if (!s)
        return;
    if (s->cancelToken)
        s->cancelToken->cancel();
    updateSession(sessionId, [](SendSessionState &next) {
        next.status = SessionStatus::canceledByReceiver;
        next.endTime = nowMs();
    });
}

void SendNotifier::closeSession(const QString &sessionId)
{
    const auto removed = session(sessionId);
    if (!removed)
        return;
    QList<SendSessionState> next;
    for (const SendSessionState &s : state())
        if (s.sessionId != sessionId)
            next << s;
    setState(next);
    container().read(progressProvider).removeSession(sessionId);
    if (removed->status != SessionStatus::finished)
        return;
    container().read(selectedSendingFilesProvider).reset().onFailed(this, [](const std::exception &e) {
        log.warning(QStringLiteral("Could not empty the outbox"), loggedErrorMessage(e));
    });
    returnToRoot(*removed);
}

void SendNotifier::setBackground(const QString &sessionId, bool background)
{
    const qsizetype at = indexOf(sessionId);
    if (at < 0 || state().at(at).background == background)
        return; // nothing changes, nothing is published
    updateSession(sessionId, [background](SendSessionState &s) { s.background = background; });
}

std::optional<SendSessionState> SendNotifier::session(const QString &sessionId) const
{
    for (const SendSessionState &s : state())
        if (s.sessionId == sessionId)
            return s;
    return std::nullopt;
}

std::optional<SendSessionState> SendNotifier::sessionByRemoteId(const QString &remoteSessionId) const
{
    for (const SendSessionState &s : state())
        if (s.remoteSessionId && *s.remoteSessionId == remoteSessionId)
            return s;
    return std::nullopt;
}

qsizetype SendNotifier::indexOf(const QString &sessionId) const
{
    const QList<SendSessionState> &sessions = state();
    for (qsizetype i = 0; i < sessions.size(); ++i)
        if (sessions.at(i).sessionId == sessionId)
            return i;
    return -1;
}

bool SendNotifier::updateSession(const QString &sessionId, const std::function<void(SendSessionState &)> &change)
{
    const qsizetype at = indexOf(sessionId);
    if (at < 0)
        return false;
    // In place: the file list is copied only while someone else holds it.
    mutateState([&](QList<SendSessionState> &sessions) { change(sessions[at]); });
    return true;
}

bool SendNotifier::updateFile(Run &run, const QString &fileId,
                              const std::function<void(SendSessionState &, SendingFile &)> &change)
{
    const std::optional<Run::Settled> settled = std::exchange(run.settled, std::nullopt);
    const qsizetype at = indexOf(run.sessionId);
    if (at < 0)
        return false;
    const QList<SendingFile> &files = state().at(at).files;
    const auto positionOf = [&](const QString &id) -> qsizetype {
        const qsizetype i = run.fileIndex.value(id, -1);
        return i >= 0 && i < files.size() && files.at(i).file.id == id ? i : -1;
    };
    const qsizetype file = fileId.isEmpty() ? -1 : positionOf(fileId);
    const qsizetype done = settled ? positionOf(settled->fileId) : -1;
    if (file < 0 && done < 0)
        return false;
    mutateState([&](QList<SendSessionState> &sessions) {
        SendSessionState &s = sessions[at];
        if (done >= 0) {
            SendingFile &f = s.files[done];
            f.status = settled->error ? FileStatus::failed : FileStatus::finished;
            f.errorMessage = settled->error;
        }
        if (file >= 0)
            change(s, s.files[file]);
    });
    return true;
}

bool SendNotifier::hasSession(const QString &sessionId) const { return indexOf(sessionId) >= 0; }

bool SendNotifier::isSending(const QString &sessionId) const
{
    const qsizetype at = indexOf(sessionId);
    return at >= 0 && state().at(at).status == SessionStatus::sending;
}

// ---- QML -------------------------------------------------------------------

QString SendNotifier::startSessionTo(const QVariantMap &device, const QVariantList &files, bool background)
{
    try {
        const Device target = fromJson<Device>(QJsonObject::fromVariantMap(device));
        QList<CrossFile> chosen;
        for (const QVariant &file : files)
            chosen << fromJson<CrossFile>(QJsonObject::fromVariantMap(file.toMap()));
        return startSession(target, chosen, background).sessionId;
    } catch (const Error &e) {
        log.warning(QStringLiteral("Cannot start the send session"), e.message());
    } catch (const std::exception &e) {
        log.warning(QStringLiteral("Cannot start the send session"), QString::fromUtf8(e.what()));
    }
    return {};
}

void SendNotifier::cancel(const QString &sessionId)
{
    try {
        cancelSession(sessionId);
    } catch (const std::exception &e) {
        log.warning(QStringLiteral("Error while canceling session"), loggedErrorMessage(e));
    }
}

QVariant SendNotifier::sessionState(const QString &sessionId) const
{
    const auto s = session(sessionId);
    return s ? toQmlValue(*s) : QVariant();
}

// ---- pages -----------------------------------------------------------------

void SendNotifier::showSendPage(const SendSessionState &session)
{
    if (!session.background)
        emit sendPageRequested(session.sessionId);
}

void SendNotifier::showProgressPage(const SendSessionState &session)
{
    if (session.background)
        return;
    const bool multiple = container().read(settingsProvider).state().sendMode == SendMode::multiple;
    emit rootRequested();
    emit progressPageRequested(session.sessionId, multiple, !multiple);
}

void SendNotifier::returnToRoot(const SendSessionState &session)
{
    if (!session.background)
        emit rootRequested();
}

} // namespace kvr
