#pragma once

#include "cloud/api/cloud_api_config.h"
#include "cloud/api/cloud_request.h"
#include "model/cloud/account.h"

#include <functional>

namespace kvr {

// Stamps every cloud request: the bearer token, the build number, the client
// tag, a fresh signature and the body-encryption flag, and encrypts the body.
class KvrApiIntercepter {
public:
    using TokenSource = std::function<std::optional<Token>()>;

    // Requests sent without the bearer token.
    static const QStringList noTokenPaths;
    // Requests whose body is sent unchanged.
    static const QStringList plainBodyPaths;

    KvrApiIntercepter(CloudApiConfig config, TokenSource token);

    void onRequest(CloudRequest &request) const;

private:
    CloudApiConfig m_config;
    TokenSource m_token;
};

} // namespace kvr
