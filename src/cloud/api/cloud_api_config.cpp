/*
 * Fills the configuration from macros fixed at compile time; the inactivity time-out keeps its
 * default of 10000 ms.
 */
#include "cloud/api/cloud_api_config.h"

namespace kvr {

CloudApiConfig buildCloudApiConfig()
{
    CloudApiConfig config;
    config.baseUrl = QUrl(QStringLiteral(KVR_CLOUD_API_BASE_URL));
    config.clientTag = QStringLiteral(KVR_CLOUD_CLIENT_TAG);
    config.appCode = QStringLiteral(KVR_CLOUD_APP_CODE);
    config.appText = QStringLiteral(KVR_CLOUD_APP_TEXT);
    config.buildNumber = QStringLiteral(KVR_BUILD_NUMBER);
    return config;
}

} // namespace kvr
