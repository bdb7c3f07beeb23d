#pragma once

#include "cloud/api/cloud_api_config.h"
#include "cloud/api/cloud_request.h"
#include "cloud/api/kvr_api_intercepter.h"

#include <QFuture>
#include <QObject>

#include <memory>

class QNetworkAccessManager;

namespace kvr {

// The client of the cloud API over QNetworkAccessManager. Every request gets
// the default header "tenant-id" and goes through the interceptor; the
// server's certificate is checked against the system's trusted roots. Lives
// on the main thread.
class CloudApiClient : public QObject {
    Q_OBJECT
public:
    CloudApiClient(CloudApiConfig config, KvrApiIntercepter::TokenSource token, QObject *parent = nullptr);

    const CloudApiConfig &config() const { return m_config; }

    // Completes with the answer body for a status from 200 to 299; fails with
    // CloudApiError for anything else (no connection, inactivity time-out,
    // another status, a file to upload that cannot be read).
    QFuture<QByteArray> send(CloudRequest request);
    // Requests sent and not yet answered (or failed).
    int pendingRequests() const { return m_pending; }

private:
    CloudApiConfig m_config;
    KvrApiIntercepter m_intercepter;
    QNetworkAccessManager *m_network = nullptr;
    int m_pending = 0;
};

// Built from cloudApiConfigProvider; reads the session token of
// userProvider at each request.
std::shared_ptr<CloudApiClient> createCloudClient(Container &container);

// The cloud client of the process.
inline const ValueProvider<std::shared_ptr<CloudApiClient>> cloudClientProvider{"cloudClientProvider",
                                                                                createCloudClient};

} // namespace kvr
