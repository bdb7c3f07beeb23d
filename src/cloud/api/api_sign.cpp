/*
 * Derives the request signature from the configuration and a time: the plain text is joined first,
 * then encrypted.
 */
#include "cloud/api/api_sign.h"

#include "core/crypto/aes_utils.h"
#include "core/crypto/md5_utils.h"

#include <QDateTime>

namespace kvr {

QString ApiSign::signText(const CloudApiConfig &config, qint64 nowMs)
{
    // App code "123" at 1000 ms with build "7" gives "123#1000#7#" and then the digest.
    return QStringList{config.appCode, QString::number(nowMs), config.buildNumber,
                       Md5Utils::generateMd5(config.appText)}
        .join(QLatin1Char('#'));
}

QString ApiSign::generateSign(const CloudApiConfig &config, qint64 nowMs)
{
    return AesUtils::encrypt(signText(config, nowMs));
}

QString ApiSign::generateSign(const CloudApiConfig &config)
{
    return generateSign(config, QDateTime::currentMSecsSinceEpoch());
}

} // namespace kvr
