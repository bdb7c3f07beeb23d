/*
 * Converts cloud messages to and from JSON by hand, because the timestamp travels as a millisecond
 * number. Both writers, the object form and the direct text form, take their keys and values from
 * one member list, so a key added there reaches both. The reader names its keys itself and has to
 * be changed along with that list.
 */
#include "model/cloud/cloud_msg_data.h"

namespace kvr {

QList<QPair<QString, QJsonValue>> cloudMsgJsonMembers(const CloudMsgData &msg)
{
    return {{QStringLiteral("msgId"), msg.msgId},
            {QStringLiteral("msgType"), msg.msgType},
            {QStringLiteral("sourceType"), msg.sourceType},
            {QStringLiteral("msgData"), msg.msgData},
            {QStringLiteral("timestamp"), msg.timestamp.toMSecsSinceEpoch()},
            {QStringLiteral("senderDeviceId"), msg.senderDeviceId},
            {QStringLiteral("receiverDeviceId"), msg.receiverDeviceId},
            {QStringLiteral("chatSearchKey"), msg.chatSearchKey}};
}

template <>
QJsonObject toJson<CloudMsgData>(const CloudMsgData &msg)
{
    QJsonObject object;
    for (const auto &[key, value] : cloudMsgJsonMembers(msg))
        object.insert(key, value);
    return object;
}

// Writes the members in list order; going through a QJsonObject would sort them by key.
void appendJsonText(QByteArray &out, const CloudMsgData &msg)
{
    out += '{';
    bool first = true;
    for (const auto &[key, value] : cloudMsgJsonMembers(msg)) {
        if (!first)
            out += ',';
        first = false;
        appendJsonString(out, key);
        out += ':';
        out += jsonValueText(value);
    }
    out += '}';
}

template <>
CloudMsgData fromJson<CloudMsgData>(const QJsonObject &object)
{
    // Tells whether a value was present. An absent or null optional key leaves out as it was, so
    // sourceType keeps its initial 0.
    const auto field = [&object](const char *key, auto &out, bool required) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isNull() || value.isUndefined()) {
            if (required)
                throw JsonError(QStringLiteral("missing key \"%1\"").arg(QLatin1String(key)));
            return false;
        }
        // Puts the key in front of the message, so a conversion failure names the field it came
        // from.
        try {
            fromJsonValue(value, out);
        } catch (const JsonError &e) {
            throw JsonError(QStringLiteral("key \"%1\": %2").arg(QLatin1String(key), e.message()));
        }
        return true;
    };
    CloudMsgData msg;
    qint64 millis = 0;
    field("msgId", msg.msgId, true);
    field("msgType", msg.msgType, true);
    field("sourceType", msg.sourceType, false);
    field("msgData", msg.msgData, true);
    field("timestamp", millis, true);
    field("senderDeviceId", msg.senderDeviceId, true);
    field("receiverDeviceId", msg.receiverDeviceId, true);
    // Only an absent or null key gets the default; an empty string counts as present and is not
    // replaced.
    if (!field("chatSearchKey", msg.chatSearchKey, false))
        msg.chatSearchKey = QStringLiteral("all");
    msg.timestamp = QDateTime::fromMSecsSinceEpoch(millis);
    return msg;
}

} // namespace kvr
