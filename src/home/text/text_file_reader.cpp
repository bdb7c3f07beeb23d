#include "home/text/text_file_reader.h"

#include "core/util/off_main_thread.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <memory>

namespace kvr {

TextFileRead TextFileReader::readNow(const QString &path, qint64 limit)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return {TextFileOutcome::missing, {}};
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return {TextFileOutcome::failed, {}};
    // One byte beyond the limit tells a file that is too large, whatever its
    // size claims (special files report none).
    const QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit || file.error() != QFileDevice::NoError)
        return {TextFileOutcome::failed, {}};
    // Stateless: a sequence cut off at the end is an error too.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {TextFileOutcome::failed, {}};
    return {TextFileOutcome::read, std::move(text)};
}

QFuture<TextFileRead> TextFileReader::read(const QString &path)
{
    return runOffMainThread([path] { return readNow(path); });
}

} // namespace kvr
