#include "nearby/transfer/file_dto.h"

#include <QMimeDatabase>

#include <cmath>

namespace kvr {

QString lookupMime(const QString &fileName)
{
    static const QMimeDatabase db;
    const auto types = db.mimeTypesForFileName(fileName);
    return types.isEmpty() ? QStringLiteral("application/octet-stream") : types.first().name();
}

QJsonValue toJsonValue(const FileDto &file)
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), file.id);
    object.insert(QStringLiteral("fileName"), file.fileName);
    object.insert(QStringLiteral("size"), file.size);
    object.insert(QStringLiteral("fileType"), file.typeAsName ? enumName(file.fileType) : lookupMime(file.fileName));
    if (file.hash)
        object.insert(QStringLiteral("hash"), *file.hash);
    if (file.preview)
        object.insert(QStringLiteral("preview"), *file.preview);
    if (file.lastModifiedMilli)
        object.insert(QStringLiteral("lastModifiedMilli"), *file.lastModifiedMilli);
    return object;
}

namespace {

QString requiredText(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        throw JsonError(QStringLiteral("key \"%1\": expected a string").arg(QLatin1String(key)));
    return v.toString();
}

std::optional<QString> optionalText(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return std::nullopt;
    if (!v.isString())
        throw JsonError(QStringLiteral("key \"%1\": expected a string").arg(QLatin1String(key)));
    return v.toString();
}

// JSON numbers are doubles; an integer is one without a fraction that a
// 64-bit integer holds exactly.
std::optional<qint64> integer(const QJsonObject &o, const char *key, bool required)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() && !required)
        return std::nullopt;
    const double d = v.toDouble();
    if (!v.isDouble() || std::trunc(d) != d || std::abs(d) > 9007199254740992.0)
        throw JsonError(QStringLiteral("key \"%1\": expected an integer").arg(QLatin1String(key)));
    return v.toInteger();
}

} // namespace

void fromJsonValue(const QJsonValue &json, FileDto &out)
{
    if (!json.isObject())
        throwJsonType("an object", json);
    const QJsonObject o = json.toObject();
    FileDto file;
    file.id = requiredText(o, "id");
    file.fileName = requiredText(o, "fileName");
    file.size = *integer(o, "size", true);
    file.fileType = fileTypeFromWire(requiredText(o, "fileType"));
    file.hash = optionalText(o, "hash");
    file.preview = optionalText(o, "preview");
    file.lastModifiedMilli = integer(o, "lastModifiedMilli", false);
    out = std::move(file);
}

} // namespace kvr
