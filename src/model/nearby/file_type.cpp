/*
 * Turns names, MIME types and numeric codes into FileType, with one function for each kind of
 * source. Only fileTypeFromString rejects unknown input, by throwing; the other three fall back to
 * other. The two MIME readers keep separate rules, so a change to one does not reach the other:
 * "Image/PNG" is image in fileTypeFromMimeType but other in fileTypeFromWire, and application/json
 * is text in the first and other in the second.
 */
#include "model/nearby/file_type.h"

namespace kvr {

FileType fileTypeFromString(const QString &name)
{
    if (const auto value = enumFromName<FileType>(name))
        return *value;
    throw JsonError(QStringLiteral("unknown file type \"%1\"").arg(name));
}

FileType fileTypeFromMimeType(const QString &mimeType)
{
    // Runs on the text as given, before lowering: "pdf" matches here, while "PDF" matches nothing
    // below either and ends as other.
    if (const auto value = enumFromName<FileType>(mimeType))
        return *value;
    const QString mime = mimeType.toLower();
    if (mime.startsWith(QLatin1String("image/")))
        return FileType::image;
    if (mime.startsWith(QLatin1String("video/")))
        return FileType::video;
    if (mime == QLatin1String("application/pdf"))
        return FileType::pdf;
    if (mime.startsWith(QLatin1String("text/")) || mime == QLatin1String("application/json") ||
        mime == QLatin1String("application/xml") || mime == QLatin1String("application/javascript"))
        return FileType::text;
    if (mime == QLatin1String("application/vnd.android.package-archive") || mime.endsWith(QLatin1String(".apk")))
        return FileType::apk;
    return FileType::other;
}

FileType fileTypeFromWire(const QString &text)
{
    if (text.contains(QLatin1Char('/'))) {
        if (text.startsWith(QLatin1String("image/")))
            return FileType::image;
        if (text.startsWith(QLatin1String("video/")))
            return FileType::video;
        if (text == QLatin1String("application/pdf"))
            return FileType::pdf;
        if (text.startsWith(QLatin1String("text/")))
            return FileType::text;
        if (text == QLatin1String("application/vnd.android.package-archive"))
            return FileType::apk;
        return FileType::other;
    }
    // An empty or misspelled name becomes other here, so it does not fail the read.
    return enumFromName<FileType>(text).value_or(FileType::other);
}

FileType fileTypeFromCloudCode(int code)
{
    switch (code) {
    case 10: return FileType::image;
    case 11: return FileType::video;
    case 12: return FileType::pdf;
    case 13: return FileType::text;
    case 14: return FileType::apk;
    default: return FileType::other;
    }
}

} // namespace kvr
