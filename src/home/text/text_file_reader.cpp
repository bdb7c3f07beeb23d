#include "home/text/text_file_reader.h"

#include "core/util/thread_handover.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QStringDecoder>
#include <QThreadPool>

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
    auto promise = std::make_shared<QPromise<TextFileRead>>();
    QFuture<TextFileRead> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start(HandedOver([promise, path] {
        // Finished on the main thread, where its continuations run.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            HandedOver([promise, read = readNow(path)] {
                promise->addResult(read);
                promise->finish();
            }),
            Qt::QueuedConnection);
    }));
    return future;
}

} // namespace kvr
