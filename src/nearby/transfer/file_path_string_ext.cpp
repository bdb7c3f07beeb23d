/*
 * Works on names and paths purely as text, without touching the disk. guessFileType and
 * withFileNameKeepExtension build on extension(), whose lower-casing lets the type comparisons use
 * lower-case literals only.
 */
#include "nearby/transfer/file_path_string_ext.h"

#include <QRegularExpression>

namespace kvr {

QString FilePathStringExt::extension(const QString &text)
{
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : text.mid(dot + 1).toLower();
}

QString FilePathStringExt::fileName(const QString &text)
{
    // Without a separator both searches give -1, so the cut is at 0 and the whole text is
    // returned.
    const qsizetype cut = std::max(text.lastIndexOf(QLatin1Char('/')), text.lastIndexOf(QLatin1Char('\\')));
    return text.mid(cut + 1);
}

FileType FilePathStringExt::guessFileType(const QString &text)
{
    const QString ext = extension(text);
    static const QStringList images{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("heic"),
                                    QStringLiteral("png"), QStringLiteral("gif"),  QStringLiteral("svg")};
    if (images.contains(ext))
        return FileType::image;
    if (ext == QLatin1String("mp4") || ext == QLatin1String("mov"))
        return FileType::video;
    if (ext == QLatin1String("pdf"))
        return FileType::pdf;
    if (ext == QLatin1String("txt"))
        return FileType::text;
    if (ext == QLatin1String("apk"))
        return FileType::apk;
    return FileType::other;
}

QString FilePathStringExt::withExtension(const QString &text, const QString &ext)
{
    return ext.isEmpty() ? text : text + QLatin1Char('.') + ext;
}

QString FilePathStringExt::withCount(const QString &text, int n)
{
    // The first group is greedy, so only the last number is split off: "a-1-2" with n = 3 becomes
    // "a-3" only after a second pass, since one call gives "a-1-3".
    static const QRegularExpression numbered(QStringLiteral("^(.*)(?:-(\\d+))$"));
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    QString base = dot < 0 ? text : text.left(dot);
    const QString ext = dot < 0 ? QString() : text.mid(dot + 1).toLower();
    if (const auto match = numbered.match(base); match.hasMatch())
        base = match.captured(1);
    QString result = base + QLatin1Char('-') + QString::number(n);
    // A name ending in a dot has an empty extension and loses that dot: "a." with n = 3 becomes
    // "a-3".
    if (!ext.isEmpty())
        result += QLatin1Char('.') + ext;
    return result;
}

QString FilePathStringExt::withFileNameKeepExtension(const QString &text, const QString &newName)
{
    return newName + QLatin1Char('.') + extension(text);
}

} // namespace kvr
