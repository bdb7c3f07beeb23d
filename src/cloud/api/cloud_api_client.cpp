#include "cloud/api/cloud_api_client.h"

#include "cloud/account/user_provider.h"
#include "cloud/api/cloud_api_error.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPromise>

namespace kvr {

CloudApiClient::CloudApiClient(CloudApiConfig config, KvrApiIntercepter::TokenSource token, QObject *parent)
    : QObject(parent), m_config(config), m_intercepter(config, std::move(token)),
      m_network(new QNetworkAccessManager(this))
{
}

static QHttpMultiPart *uploadForm(const QString &path, QObject *owner)
{
    auto *file = new QFile(path);
    if (!file->open(QIODevice::ReadOnly)) {
        const QString error = file->errorString();
        delete file;
        throw CloudApiError(QStringLiteral("cannot read %1: %2").arg(QFileInfo(path).fileName(), error));
    }
    auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType, owner);
    QHttpPart part;
    QString name = QFileInfo(path).fileName();
    name.replace(QLatin1Char('"'), QLatin1Char('_'));
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(name));
    part.setBodyDevice(file);
    file->setParent(form);
    form->append(part);
    return form;
}

QFuture<QByteArray> CloudApiClient::send(CloudRequest request)
{
    auto promise = std::make_shared<QPromise<QByteArray>>();
    QFuture<QByteArray> future = promise->future();
    promise->start();
    try {
        m_intercepter.onRequest(request);

        QUrl url = m_config.baseUrl;
        url.setPath(url.path() + request.path);
        url.setQuery(request.query);
        QNetworkRequest net(url);
        net.setTransferTimeout(int(m_config.inactivityTimeout.count()));
        net.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        net.setRawHeader("tenant-id", "1");
        for (const auto &[name, value] : std::as_const(request.headers))
            net.setRawHeader(name, value);

        QNetworkReply *reply = nullptr;
        if (request.uploadPath) {
            QHttpMultiPart *form = uploadForm(*request.uploadPath, nullptr);
            reply = m_network->sendCustomRequest(net, request.method, form);
            form->setParent(reply);
        } else {
            if (request.json)
                net.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
            reply = m_network->sendCustomRequest(net, request.method, request.body);
        }

        ++m_pending;
        connect(reply, &QNetworkReply::finished, this, [this, reply, promise] {
            --m_pending;
            reply->deleteLater();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status == 0 || reply->error() == QNetworkReply::OperationCanceledError ||
                reply->error() == QNetworkReply::TimeoutError) {
                const QString text = reply->error() == QNetworkReply::OperationCanceledError
                                         ? QStringLiteral("the cloud did not answer in time")
                                         : reply->errorString();
                promise->setException(std::make_exception_ptr(CloudApiError(text)));
                promise->finish();
                return;
            }
            const QByteArray body = reply->readAll();
            if (status < 200 || status > 299) {
                promise->setException(std::make_exception_ptr(
                    CloudApiError(QStringLiteral("HTTP status %1").arg(status), status, body)));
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
    QPointer<Container> guard(&container);
    return std::make_shared<CloudApiClient>(container.read(cloudApiConfigProvider), [guard]() -> std::optional<Token> {
        if (!guard)
            return std::nullopt;
        return guard->read(userProvider).getToken();
    });
}

} // namespace kvr
