#include "nearby/send/human_error_message.h"

#include "model/error.h"
#include "nearby/http/http_error.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kvr {

namespace {

QString ownText(const std::exception &error)
{
    if (const auto *e = dynamic_cast<const Error *>(&error))
        return e->message();
    return QString::fromUtf8(error.what());
}

} // namespace

QString humanErrorMessage(const std::exception &error)
{
    const auto *http = dynamic_cast<const HttpError *>(&error);
    if (!http || http->status() == 0)
        return ownText(error);
    QString message;
    const QJsonDocument doc = QJsonDocument::fromJson(http->body());
    const QJsonValue member = doc.isObject() ? doc.object().value(QStringLiteral("message")) : QJsonValue();
    if (member.isString())
        message = member.toString();
    else if (!http->body().isEmpty())
        message = QString::fromUtf8(http->body());
    else
        message = http->message();
    return QStringLiteral("[%1] %2").arg(http->status()).arg(message);
}

QString loggedErrorMessage(const std::exception &error)
{
    const auto *http = dynamic_cast<const HttpError *>(&error);
    if (!http || http->detail().isEmpty())
        return humanErrorMessage(error);
    return humanErrorMessage(error) + QStringLiteral(" (") + http->detail() + QLatin1Char(')');
}

} // namespace kvr
