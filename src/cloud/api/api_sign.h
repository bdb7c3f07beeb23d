#pragma once

#include "cloud/api/cloud_api_config.h"

namespace kvr {

// The "sign" header of a cloud request: the app code, the time in
// milliseconds, the build number and the MD5 digest of the app text, joined
// with "#" and encrypted with the request key.
class ApiSign {
public:
    static QString generateSign(const CloudApiConfig &config);
    static QString generateSign(const CloudApiConfig &config, qint64 nowMs);
    // The plain text before encryption.
    static QString signText(const CloudApiConfig &config, qint64 nowMs);
};

} // namespace kvr
