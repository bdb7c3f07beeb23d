#pragma once

#include <QList>
#include <QString>

namespace kvr {

// The object-storage provider of a storage configuration: `key` is what the
// configuration keeps as its type, `label` what people read.
struct FileProvider {
    QString key;
    QString label;

    bool operator==(const FileProvider &) const = default;

    static FileProvider bitful() { return {QStringLiteral("bitful"), QStringLiteral("缤纷云")}; }
    static FileProvider minio() { return {QStringLiteral("minio"), QStringLiteral("Minio私服")}; }
    static FileProvider s3Provider() { return {QStringLiteral("s3"), QStringLiteral("标准s3")}; }

    // Any key but "minio" and "bitful" is the standard S3 provider.
    static FileProvider getProvider(const QString &key)
    {
        if (key == QLatin1String("minio"))
            return minio();
        if (key == QLatin1String("bitful"))
            return bitful();
        return s3Provider();
    }
};

// The providers in the order the settings page offers them.
inline QList<FileProvider> fileProviders()
{
    return {FileProvider::bitful(), FileProvider::minio(), FileProvider::s3Provider()};
}

} // namespace kvr
