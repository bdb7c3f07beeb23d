/*
 * Converts a FileDto to JSON, as a value or directly as text, and reads it back with strict type
 * checks. Both writers take "fileType" from the same choice between the kind's name and
 * lookupMime, and must stay in step, key for key. Reading goes through small helpers that name the
 * offending key in the JsonError they throw. lookupMime keeps a process-wide cache guarded by a
 * mutex.
 */
#include "nearby/transfer/file_dto.h"

#include <QHash>
#include <QMimeDatabase>
#include <QMutex>

namespace kvr {

QString lookupMime(const QString &fileName)
{
    static const QMimeDatabase db;
    const auto byName = [](const QString &name) {
        const auto types = db.mimeTypesForFileName(name);
        return types.isEmpty() ? QStringLiteral("application/octet-stream") : types.first().name();
    };
    // The type follows the name's extension. Matching a name against the
    // type patterns is slow (Qt builds regular expressions for some of them
    // on every call), so each extension is looked up once: by a stand-in name
    // with the same extension, which keeps two-part extensions ("tar.gz").
    const qsizetype dot = fileName.indexOf(QLatin1Char('.'), 1);
    // The search for the dot starts at index 1, so the leading dot of ".profile" does not begin an
    // extension. Such names, and those without a dot, are matched whole and not cached. "a.tar.gz"
    // gives "tar.gz" and is looked up as "x.tar.gz".
    if (dot < 0)
        return byName(fileName);
    const QString extension = fileName.mid(dot + 1);
    static QMutex mutex;
    static QHash<QString, QString> known;
    // Held through the slow lookup as well, so two threads asking for the same new extension do
    // not both compute it.
    QMutexLocker lock(&mutex);
    if (const auto it = known.constFind(extension); it != known.cend())
        return *it;
    // Whatever follows the first dot becomes a key, so the number of different keys has no natural
    // bound; emptying the table at 4096 limits its memory and only costs new lookups.
    if (known.size() >= 4096)
        known.clear();
    const QString type = byName(QStringLiteral("x.") + extension);
    known.insert(extension, type);
    return type;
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

// The keys in the order QJsonObject sorts them, so that the text is the one
// QJsonDocument writes for toJsonValue(file).
void appendJsonText(QByteArray &out, const FileDto &file)
{
    // "fileName" is written unconditionally and first, so every later key can bring its own
    // leading comma and an absent optional key leaves no stray one.
    out += "{\"fileName\":";
    appendJsonString(out, file.fileName);
    out += ",\"fileType\":";
    appendJsonString(out, file.typeAsName ? enumName(file.fileType) : lookupMime(file.fileName));
    if (file.hash) {
        out += ",\"hash\":";
        appendJsonString(out, *file.hash);
    }
    out += ",\"id\":";
    appendJsonString(out, file.id);
    if (file.lastModifiedMilli) {
        out += ",\"lastModifiedMilli\":";
        out += QByteArray::number(*file.lastModifiedMilli);
    }
    if (file.preview) {
        out += ",\"preview\":";
        appendJsonString(out, *file.preview);
    }
    out += ",\"size\":";
    out += QByteArray::number(file.size);
    out += '}';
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
    // Only an absent key counts as no value; an explicit null is not undefined and fails the
    // string check below.
    if (v.isUndefined())
        return std::nullopt;
    if (!v.isString())
        throw JsonError(QStringLiteral("key \"%1\": expected a string").arg(QLatin1String(key)));
    return v.toString();
}

std::optional<qint64> integer(const QJsonObject &o, const char *key, bool required)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() && !required)
        return std::nullopt;
    try {
        return jsonInteger(v);
    } catch (const JsonError &) {
        throw JsonError(QStringLiteral("key \"%1\": expected an integer").arg(QLatin1String(key)));
    }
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
    // The dereference is sound because integer() with required set either returns a number or
    // throws.
    file.size = *integer(o, "size", true);
    file.fileType = fileTypeFromWire(requiredText(o, "fileType"));
    file.hash = optionalText(o, "hash");
    file.preview = optionalText(o, "preview");
    file.lastModifiedMilli = integer(o, "lastModifiedMilli", false);
    // Assigned only after every field was read, so a JsonError leaves the caller's object as it
    // was.
    out = std::move(file);
}

} // namespace kvr
