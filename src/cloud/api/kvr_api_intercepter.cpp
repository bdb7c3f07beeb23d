/*
 * Completes a cloud request in place before it is sent. onRequest first appends headers to those
 * already on the request and then replaces the body with the encrypted form of its JSON. Paths are
 * compared whole, so a query string or trailing slash inside path would miss both lists.
 */
#include "cloud/api/kvr_api_intercepter.h"

#include "cloud/api/api_sign.h"
#include "core/crypto/aes_utils.h"
#include "core/logging/logger.h"

namespace kvr {

static const kvr::Logger log("KvrApiIntercepter");

const QStringList KvrApiIntercepter::noTokenPaths{
    QStringLiteral("/app-api/member/auth/login"),           QStringLiteral("/app-api/member/auth/sms-login"),
    QStringLiteral("/app-api/member/user/reset-password"),  QStringLiteral("/app-api/member/auth/send-sms-code"),
    QStringLiteral("/app-api/kvr/api/get-app-update-data"),
};

const QStringList KvrApiIntercepter::plainBodyPaths{
    QStringLiteral("/app-api/infra/file/upload"),
};

KvrApiIntercepter::KvrApiIntercepter(CloudApiConfig config, TokenSource token)
    : m_config(std::move(config)), m_token(std::move(token))
{}

void KvrApiIntercepter::onRequest(CloudRequest &request) const
{
    log.info(QStringLiteral("onRequest: ") + request.path);
    const auto add = [&request](const QByteArray &name, const QByteArray &value) {
        request.headers.append(qMakePair(name, value));
    };
    // The token is asked for anew at each request; an empty TokenSource must be tested first,
    // since calling it would throw.
    if (!noTokenPaths.contains(request.path) && m_token) {
        if (const auto token = m_token())
            add("Authorization", "Bearer " + token->accessToken.toUtf8());
    }
    add("appVersion", m_config.buildNumber.toUtf8());
    add("cryptMethod", m_config.clientTag.toUtf8());
    add("sign", ApiSign::generateSign(m_config).toUtf8());
    if (plainBodyPaths.contains(request.path)) {
        add("dataEncrypted", "false");
        return;
    }
    add("dataEncrypted", "true");
    // A request without JSON still gets a body: the text null, encrypted like any other.
    const QByteArray plain = request.json.value_or(QByteArrayLiteral("null"));
    request.body = AesUtils::encrypt(QString::fromUtf8(plain)).toUtf8();
}

} // namespace kvr
