#pragma once

#include "core/state/container.h"

#include <QString>
#include <QUrl>

#include <chrono>

namespace kvr {

// What the cloud client needs to know about the maker's service. The build
// names the service (CMake cache variables KVR_CLOUD_API_BASE_URL,
// KVR_CLOUD_CLIENT_TAG, KVR_CLOUD_APP_CODE, KVR_CLOUD_APP_TEXT); the
// repository holds test values only.
struct CloudApiConfig {
    QUrl baseUrl;        // origin of the API server; every path is relative to it
    QString clientTag;   // the "cryptMethod" header
    QString appCode;     // three decimal digits, first part of the signature
    QString appText;     // its MD5 digest is the last part of the signature
    QString buildNumber; // the "appVersion" header
    // A call fails when nothing moves on its connection for this long
    // (connecting, sending or waiting for the answer).
    std::chrono::milliseconds inactivityTimeout{10000};
};

// The configuration of this build.
CloudApiConfig buildCloudApiConfig();

// The configuration the cloud client is built from; tests override it to
// reach a fake service.
inline const ValueProvider<CloudApiConfig> cloudApiConfigProvider{"cloudApiConfigProvider",
                                                                  [](Container &) { return buildCloudApiConfig(); }};

} // namespace kvr
