/*
 * Copies ten named values between a companion and a QVariantMap and checks each on the way. Going
 * out, present refuses an absent value; coming back, a value is fetched through valueOf and its
 * held type is checked before it is converted. A failed check throws a DatabaseError that names
 * the key, so neither direction hands out a half-filled result. The keys are spelled out in both
 * directions and have to stay alike.
 */
#include "database/daos/local_msg_data_companion_converter.h"

#include "database/database_error.h"

namespace kvr {

namespace {

// The result refers into the optional passed in, so it lasts only as long as the companion does.
template <class T>
const T &present(const std::optional<T> &value, const char *key)
{
    if (!value)
        throw DatabaseError(QStringLiteral("message value \"%1\" is absent").arg(QLatin1String(key)));
    return *value;
}

[[noreturn]] void wrongValue(const QString &key)
{
    throw DatabaseError(QStringLiteral("message map: \"%1\" is missing or of the wrong type").arg(key));
}

// An absent key gives an invalid QVariant, which fails the type checks of the required readers and
// counts as no value for the optional ones.
QVariant valueOf(const QVariantMap &map, const QString &key)
{
    const auto it = map.constFind(key);
    return it == map.constEnd() ? QVariant() : *it;
}

// Goes by the type held, not by what would convert: the text "12", a double or a bool is refused,
// though toLongLong would take it.
bool isInteger(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short: return true;
    default: return false;
    }
}

QString requiredText(const QVariantMap &map, const QString &key)
{
    const QVariant v = valueOf(map, key);
    if (v.typeId() != QMetaType::QString)
        wrongValue(key);
    return v.toString();
}

qint64 requiredInteger(const QVariantMap &map, const QString &key)
{
    const QVariant v = valueOf(map, key);
    if (!isInteger(v))
        wrongValue(key);
    return v.toLongLong();
}

QDateTime requiredDateTime(const QVariantMap &map, const QString &key)
{
    const QVariant v = valueOf(map, key);
    if (v.typeId() != QMetaType::QDateTime)
        wrongValue(key);
    return v.toDateTime();
}

QString optionalText(const QVariantMap &map, const QString &key)
{
    const QVariant v = valueOf(map, key);
    // An absent key and a null are treated alike, but a value of another type still throws.
    if (!v.isValid() || v.isNull())
        return QString(QLatin1String(""));
    if (v.typeId() != QMetaType::QString)
        wrongValue(key);
    return v.toString();
}

} // namespace

QVariantMap LocalMsgDataCompanionConverter::toJson(const LocalMsgDataTbCompanion &c)
{
    QVariantMap map;
    map.insert(QStringLiteral("msgId"), present(c.msgId, "msgId"));
    map.insert(QStringLiteral("msgType"), present(c.msgType, "msgType"));
    map.insert(QStringLiteral("msgData"), present(c.msgData, "msgData"));
    map.insert(QStringLiteral("timestamp"), present(c.timestamp, "timestamp"));
    map.insert(QStringLiteral("userId"), present(c.userId, "userId"));
    map.insert(QStringLiteral("status"), present(c.status, "status"));
    map.insert(QStringLiteral("senderDeviceId"), present(c.senderDeviceId, "senderDeviceId"));
    map.insert(QStringLiteral("sourceType"), present(c.sourceType, "sourceType"));
    map.insert(QStringLiteral("chatSearchKey"), present(c.chatSearchKey, "chatSearchKey"));
    map.insert(QStringLiteral("receiverDeviceId"), present(c.receiverDeviceId, "receiverDeviceId"));
    return map;
}

LocalMsgDataTbCompanion LocalMsgDataCompanionConverter::fromJson(const QVariantMap &map)
{
    // C++ leaves the order of these reads open, so when several values are missing, which one the
    // error names is not fixed.
    auto c = LocalMsgDataTbCompanion::insert(
        requiredText(map, QStringLiteral("msgId")), int(requiredInteger(map, QStringLiteral("msgType"))),
        requiredText(map, QStringLiteral("msgData")), requiredDateTime(map, QStringLiteral("timestamp")),
        requiredInteger(map, QStringLiteral("userId")), int(requiredInteger(map, QStringLiteral("status"))));
    const QVariant sourceType = valueOf(map, QStringLiteral("sourceType"));
    if (!sourceType.isValid() || sourceType.isNull())
        c.sourceType = 0;
    else if (isInteger(sourceType))
        c.sourceType = sourceType.toInt();
    else
        wrongValue(QStringLiteral("sourceType"));
    c.senderDeviceId = optionalText(map, QStringLiteral("senderDeviceId"));
    c.receiverDeviceId = optionalText(map, QStringLiteral("receiverDeviceId"));
    c.chatSearchKey = optionalText(map, QStringLiteral("chatSearchKey"));
    return c;
}

} // namespace kvr
