/*
 * Reads, prints, compares and copies cloud answers. dataJson is the common ground: printing as
 * JSON, equality and hashing all go through it, so an answer holding a typed value equals one
 * holding the same value as JSON. The copying methods leave the original unchanged.
 */
#include "cloud/api/resp.h"

namespace kvr {

Resp Resp::fromJson(const QJsonObject &object)
{
    const QJsonValue code = object.value(QLatin1String("code"));
    // toInteger() answers 0 for a number with a fraction, so 1.5 is compared with 0 and refused,
    // while 200 equals 200 and passes.
    if (!code.isDouble() || code.toDouble() != double(code.toInteger()))
        throw JsonError(QStringLiteral("key \"code\": expected an integer"));
    const QJsonValue msg = object.value(QLatin1String("msg"));
    if (!msg.isString())
        throw JsonError(QStringLiteral("key \"msg\": expected a text"));
    Resp resp;
    resp.code = code.toInteger();
    resp.msg = msg.toString();
    // A missing data stays an invalid QVariant; dataJson gives null for it, so it compares equal
    // to an explicit null.
    if (object.contains(QLatin1String("data")))
        resp.data = QVariant::fromValue(object.value(QLatin1String("data")));
    return resp;
}

Resp Resp::fromJsonText(const QByteArray &text)
{
    const auto doc = QJsonDocument::fromJson(text);
    if (!doc.isObject())
        throw JsonError(QStringLiteral("the answer is not a JSON object"));
    return fromJson(doc.object());
}

QJsonValue Resp::dataJson() const
{
    if (!data.isValid())
        return QJsonValue::Null;
    if (data.metaType() == QMetaType::fromType<QJsonValue>())
        return data.value<QJsonValue>();
    // Finds the converter that withData registers for its type; other values are left to Qt's own
    // conversion.
    if (data.canConvert<QJsonValue>())
        return data.value<QJsonValue>();
    return QJsonValue::fromVariant(data);
}

QByteArray Resp::toJsonText() const
{
    // Joined by hand because QJsonObject would sort the keys, putting data before msg.
    return "{\"code\":" + QByteArray::number(code) + ",\"msg\":" + jsonValueText(msg) +
        ",\"data\":" + jsonValueText(dataJson()) + '}';
}

Resp Resp::copyWith(std::optional<qint64> newCode, std::optional<QString> newMsg) const
{
    Resp copy = *this;
    if (newCode)
        copy.code = *newCode;
    if (newMsg)
        copy.msg = *newMsg;
    return copy;
}

Resp Resp::copyWithData(QVariant newData) const
{
    Resp copy = *this;
    copy.data = std::move(newData);
    return copy;
}

bool Resp::operator==(const Resp &other) const
{
    return code == other.code && msg == other.msg && dataJson() == other.dataJson();
}

Resp failureResp(const QString &message, QVariant data) { return Resp{-1, message, std::move(data)}; }

QString toString(const Resp &resp)
{
    const bool typed = resp.data.isValid() && resp.data.metaType() != QMetaType::fromType<QJsonValue>();
    const QString data =
        typed && resp.data.canConvert<QString>() ? resp.data.toString() : toDisplayString(resp.dataJson());
    // msg and data go in with one arg call, so a %3 inside msg is not replaced by data.
    return QStringLiteral("Resp(code: %1, msg: %2, data: %3)").arg(resp.code).arg(resp.msg, data);
}

size_t qHash(const Resp &resp, size_t seed)
{
    return qHashMulti(seed, resp.code, resp.msg, jsonValueText(resp.dataJson()));
}

} // namespace kvr
