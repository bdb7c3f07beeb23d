/*
 * Sends cloud requests through one network manager and turns each reply into a future holding
 * either the answer body or an error. A request is stamped by the interceptor, given its URL and
 * headers, and wrapped in a body device; the reply's finished signal then settles the promise.
 * Errors thrown before sending, such as an unreadable upload file, reach the caller through the
 * same future.
 */
#include "cloud/api/cloud_api_client.h"

#include "cloud/account/user_provider.h"
#include "cloud/api/cloud_api_error.h"
#include "cloud/api/send_once_body.h"
#include "core/files/file_error.h"
#include "core/i18n/reply_error.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPromise>
#include <QUuid>

namespace kvr {

CloudApiClient::CloudApiClient(CloudApiConfig config, KvrApiIntercepter::TokenSource token, QObject *parent)
    : QObject(parent), m_config(config), m_intercepter(config, std::move(token)),
      m_network(new QNetworkAccessManager(this))
{}

// A multipart form with the file as field "file", streamed from disk; its
// content type names the boundary.
static SendOnceBody *uploadForm(const QString &path, QByteArray &contentType)
{
    auto *file = new QFile(path);
    if (!file->open(QIODevice::ReadOnly)) {
        // The error is built before the delete because it reads its details from the device.
        const FileError error = FileError::ofDevice(QStringLiteral("cannot read %1").arg(path), *file);
        delete file;
        throw CloudApiError(ErrorKind::fileUnreadable, error.message(), 0, {}, path);
    }
    QString name = QFileInfo(path).fileName();
    // A quote would end the quoted file name early in the part's header: a"b.txt is sent as
    // a_b.txt.
    name.replace(QLatin1Char('"'), QLatin1Char('_'));
    // A fresh random boundary makes it practically impossible for the file's own bytes to contain
    // it. The header, the head and the tail must all use this same value.
    const QByteArray boundary = "boundary_.oOo._" + QUuid::createUuid().toByteArray(QUuid::Id128);
    contentType = "multipart/form-data; boundary=\"" + boundary + '"';
    auto *head = new QBuffer;
    head->setData("--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name.toUtf8() +
                  "\"\r\n\r\n");
    head->open(QIODevice::ReadOnly);
    auto *tail = new QBuffer;
    // The leading line break belongs to the delimiter, not to the file's content.
    tail->setData("\r\n--" + boundary + "--\r\n");
    tail->open(QIODevice::ReadOnly);
    return new SendOnceBody({head, file, tail});
}

QFuture<QByteArray> CloudApiClient::send(CloudRequest request)
{
    auto promise = std::make_shared<QPromise<QByteArray>>();
    QFuture<QByteArray> future = promise->future();
    promise->start();
    try {
        // Has to run first: it stamps the body and headers that the lines below read.
        m_intercepter.onRequest(request);

        QUrl url = m_config.baseUrl;
        // Plain concatenation, no slash is added: a base path "/api" and "/user" give "/api/user".
        url.setPath(url.path() + request.path);
        url.setQuery(request.query);
        QNetworkRequest net(url);
        net.setTransferTimeout(int(m_config.inactivityTimeout.count()));
        net.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        net.setRawHeader("tenant-id", "1");
        for (const auto &[name, value] : std::as_const(request.headers))
            net.setRawHeader(name, value);

        // Every body is sent once: a request whose connection drops before
        // its answer fails instead of reaching the cloud a second time.
        SendOnceBody *body = nullptr;
        if (request.uploadPath) {
            QByteArray contentType;
            body = uploadForm(*request.uploadPath, contentType);
            net.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        } else {
            if (request.json)
                net.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
            body = new SendOnceBody(request.body);
        }
        // With buffering turned off, Qt needs the length set beforehand for a sequential device.
        net.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
        net.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        QNetworkReply *reply = m_network->sendCustomRequest(net, request.method, body);
        // The reply reads the body while sending, so it owns it; deleting the reply frees both.
        body->setParent(reply);
        markConnection(reply);

        // Raised only once a reply exists, so a failure thrown earlier leaves the count unchanged.
        ++m_pending;
        connect(reply, &QNetworkReply::finished, this, [this, reply, promise] {
            --m_pending;
            // Deferred because this runs inside the reply's own signal and still reads from it
            // below.
            reply->deleteLater();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // Status 0 means no HTTP answer came. The cancel and time-out errors are tested as
            // well because a transfer can stall after a 200 status has arrived, and its partial
            // body must not pass as a result.
            if (status == 0 || reply->error() == QNetworkReply::OperationCanceledError ||
                reply->error() == QNetworkReply::TimeoutError) {
                // A transfer time-out ends the reply as cancelled.
                const bool timedOut = reply->error() == QNetworkReply::OperationCanceledError ||
                    reply->error() == QNetworkReply::TimeoutError;
                promise->setException(std::make_exception_ptr(
                    timedOut ? CloudApiError(ErrorKind::timedOut, QStringLiteral("the cloud did not answer in time"))
                             : CloudApiError(replyErrorKind(*reply), reply->errorString())));
                promise->finish();
                return;
            }
            const QByteArray body = reply->readAll();
            if (status < 200 || status > 299) {
                promise->setException(std::make_exception_ptr(
                    CloudApiError(httpStatusKind(status), QStringLiteral("HTTP status %1").arg(status), status, body)));
            } else {
                promise->addResult(body);
            }
            promise->finish();
        });
    } catch (...) {
        promise->setException(std::current_exception());
        promise->finish();
    }
    return future;
}

std::shared_ptr<CloudApiClient> createCloudClient(Container &container)
{
    // The token source is kept by the client and may be called after the container is gone; it
    // then yields no token instead of touching a destroyed object.
    QPointer<Container> guard(&container);
    return std::make_shared<CloudApiClient>(container.read(cloudApiConfigProvider), [guard]() -> std::optional<Token> {
        if (!guard)
            return std::nullopt;
        return guard->read(userProvider).getToken();
    });
}

} // namespace kvr
