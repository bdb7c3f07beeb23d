/*
 * Offers local files to a peer over HTTP and uploads the accepted ones one at a time. sendDirect
 * posts the offer and returns a future at once; the reply fills a shared Run with the session id
 * and tokens, then uploadNext starts an upload and is called again from its continuation until the
 * list is used up. The callbacks hold the Run by shared pointer, which keeps it alive between
 * requests. It refers to the container by plain pointer, so the container has to outlive the send.
 */
#include "direct_sender.h"

#include "nearby/api_route.h"
#include "nearby/device_full_info.h"
#include "nearby/http/http_client_set.h"
#include "nearby/transfer/prepare_upload_dto.h"
#include "nearby/transfer/progress_notifier.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPromise>
#include <QUuid>

#include <memory>

namespace kvr::bench {

namespace {

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// State of one send, passed from callback to callback. `files` and `paths` run in parallel: the
// same index means the same file in both.
struct Run {
    Container *container = nullptr;
    Device target;
    std::shared_ptr<LanHttpClient> client;
    QString sessionId; // the receiver's
    // Key for the published progress, made here because the receiver's id is known only once it
    // has answered.
    QString localSessionId;
    QList<FileDto> files;
    QStringList paths;
    // Upload token by file id, taken from the receiver's answer; a file without an entry is not
    // uploaded.
    QMap<QString, QString> tokens;
    int next = 0;
    SendOutcome outcome;
    QPromise<SendOutcome> promise;

    // Keeps the first error only, so a later failure does not hide what went wrong first.
    void fail(const QString &error)
    {
        if (outcome.firstError.isEmpty())
            outcome.firstError = error;
    }
    // Ends the run and must be its last step: the progress session is removed before the result
    // wakes whoever waits on the future.
    void finish()
    {
        container->read(progressProvider).removeSession(localSessionId);
        promise.addResult(outcome);
        promise.finish();
    }
};

QString errorText(const std::exception &e)
{
    // A reply with a status reads like "[403] body"; status 0 has no such number to show, so the
    // error's own message is used.
    if (const auto *http = dynamic_cast<const HttpError *>(&e)) {
        if (http->status() != 0)
            return QStringLiteral("[%1] %2").arg(http->status()).arg(QString::fromUtf8(http->body()));
        return http->message();
    }
    return QString::fromUtf8(e.what());
}

void uploadNext(const std::shared_ptr<Run> &run)
{
    // Passes over files the receiver gave no token; they count as neither finished nor failed.
    // With tokens for files 0 and 2 only, the second call moves `next` from 1 to 2.
    while (run->next < run->files.size() && !run->tokens.contains(run->files[run->next].id))
        ++run->next;
    if (run->next >= run->files.size()) {
        run->finish();
        return;
    }
    const FileDto file = run->files[run->next];
    const QString path = run->paths[run->next];
    // Advanced before the request goes out, so the continuation moves on to another file whether
    // this one succeeds or fails.
    ++run->next;

    HttpRequest request;
    request.method = "POST";
    request.url =
        targetDirect(ApiRoute::upload, run->target.ip, run->target.port, run->target.https, run->target.version,
                     {{QStringLiteral("sessionId"), run->sessionId},
                      {QStringLiteral("fileId"), file.id},
                      {QStringLiteral("token"), run->tokens.value(file.id)}});
    request.fingerprint = run->target.fingerprint;
    request.headers.append({"content-type", lookupMime(file.fileName).toUtf8()});
    request.bodyFile = path;
    request.cancel = std::make_shared<HttpCancelHandle>();
    auto stopwatch = std::make_shared<QElapsedTimer>();
    stopwatch->start();
    request.onUploadProgress = [run, stopwatch, fileId = file.id](qint64 sent, qint64 total) {
        // Publishes at most about ten times a second, and the check on `total` keeps the division
        // below valid. 25 of 100 bytes gives 0.25.
        if (stopwatch->elapsed() < 100 || total <= 0)
            return;
        stopwatch->restart();
        run->container->read(progressProvider).setProgress(run->localSessionId, fileId, double(sent) / double(total));
    };
    QObject *context = &run->container->read(progressProvider);
    run->client->send(std::move(request))
        .then(context,
              [run, file](const HttpResponse &) {
                  // The last progress report may have fallen inside the 100 ms pause, so
                  // completion is set explicitly.
                  run->container->read(progressProvider).setProgress(run->localSessionId, file.id, 1.0);
                  ++run->outcome.finished;
                  // Adds the size read when the offer was built, not a count of bytes sent.
                  run->outcome.bytes += file.size;
                  uploadNext(run);
              })
        .onFailed(context, [run](const std::exception &e) {
            // One failed upload is recorded and the remaining files are still tried.
            ++run->outcome.failed;
            run->fail(errorText(e));
            uploadNext(run);
        });
}

} // namespace

QFuture<SendOutcome> sendDirect(Container &container, const Device &target, const QStringList &paths)
{
    auto run = std::make_shared<Run>();
    run->container = &container;
    run->target = target;
    run->client = container.read(httpClientsProvider).state().sessionClient;
    run->localSessionId = newId();
    run->paths = paths;
    run->promise.start();
    auto future = run->promise.future();

    const Device self = container.read(deviceFullInfoProvider).state();
    PrepareUploadRequestDto dto;
    dto.info.did = self.did;
    dto.info.alias = self.alias;
    dto.info.version = self.version;
    dto.info.deviceModel = self.deviceModel;
    dto.info.deviceType = LenientDeviceType{self.deviceType};
    dto.info.fingerprint = self.fingerprint;
    dto.info.port = self.port;
    dto.info.protocol = self.https ? ProtocolType::https : ProtocolType::http;
    dto.info.download = bool(self.download);
    for (const QString &path : paths) {
        const QFileInfo info(path);
        FileDto file;
        file.id = newId();
        file.fileName = info.fileName();
        file.size = info.size();
        file.fileType = FileType::other;
        file.lastModifiedMilli = info.lastModified().toMSecsSinceEpoch();
        run->files << file;
        dto.files.insert(file.id, file);
    }

    const QString url = targetDirect(ApiRoute::prepareUpload, target.ip, target.port, target.https, target.version);
    // As context object, the notifier makes the continuations run in its own thread.
    QObject *context = &container.read(progressProvider);
    run->client->postJson(url, toJson(dto), target.fingerprint)
        .then(context,
              [run](const HttpResponse &response) {
                  // 204 carries no body to parse: the run ends with zero counts and no error.
                  if (response.status == 204) {
                      run->finish();
                      return;
                  }
                  try {
                      const auto answer = fromJson<PrepareUploadResponseDto>(response.json.toObject());
                      run->sessionId = answer.sessionId;
                      run->tokens = answer.files;
                  } catch (const std::exception &e) {
                      run->fail(errorText(e));
                      run->finish();
                      return;
                  }
                  uploadNext(run);
              })
        .onFailed(context, [run](const std::exception &e) {
            run->fail(errorText(e));
            run->finish();
        });
    return future;
}

} // namespace kvr::bench
