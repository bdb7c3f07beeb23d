/*
 * Gives an exception two texts: errorText's sentence for the user, and for the log its what(),
 * extended with the status and message of an HTTP reply.
 */
#include "nearby/send/human_error_message.h"

#include "core/i18n/error_text.h"
#include "nearby/http/http_error.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kvr {

QString humanErrorMessage(const std::exception &error) { return errorText(error); }

QString loggedErrorMessage(const std::exception &error)
{
    const QString own = QString::fromUtf8(error.what());
    const auto *http = dynamic_cast<const HttpError *>(&error);
    if (!http || http->status() == 0)
        return own;
    QString message;
    const QJsonDocument doc = QJsonDocument::fromJson(http->body());
    const QJsonValue member = doc.isObject() ? doc.object().value(QStringLiteral("message")) : QJsonValue();
    // A body that is not a JSON object, or whose message is no string, is quoted raw, cut to its
    // first 1024 bytes.
    if (member.isString())
        message = member.toString();
    else
        message = QString::fromUtf8(http->body().left(1024));
    return QStringLiteral("%1: [%2] %3").arg(own).arg(http->status()).arg(message);
}

} // namespace kvr
