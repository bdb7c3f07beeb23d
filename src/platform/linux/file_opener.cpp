/*
 * Hands files and folders to the desktop, either by URL or through the file manager's D-Bus
 * interface. openFolder picks the way: without a file name it opens the folder at once, with one
 * it asks the file manager to select the file and opens the plain folder if that does not work.
 * Each path completes the returned future exactly once.
 */
#include "platform/linux/file_opener.h"

#include "core/logging/logger.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <QUrl>

namespace kvr {

namespace {
const Logger log("OpenFolder");

bool openWithDesktop(const QString &path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }
} // namespace

bool FileOpener::openFile(const QString &path)
{
    // A folder is turned down here as well, since it is not a regular file.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    return openWithDesktop(path);
}

QFuture<bool> FileOpener::openFolder(const std::optional<QString> &fileName, const QString &folder, QDBusConnection bus)
{
    // QPromise can only be moved, while the callbacks below are copied, so they share one promise
    // that lives until the last of them is gone.
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> future = promise->future();
    promise->start();
    auto finish = [promise](bool result) {
        promise->addResult(result);
        promise->finish();
    };

    if (!fileName || fileName->isEmpty()) {
        QString path = folder;
        if (!path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        const bool opened = openWithDesktop(path);
        log.info(QStringLiteral("Open folder result: %1, path: %2")
                     .arg(opened ? QStringLiteral("true") : QStringLiteral("false"), path));
        finish(opened);
        return future;
    }

    const QString file = QDir(folder).filePath(*fileName);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)} << QString();
    // Opens the folder with nothing selected and completes with that result; the error that led
    // here goes into the log line.
    auto fallback = [folder, fileName = *fileName, finish](const QString &error) {
        const bool opened = openWithDesktop(folder);
        log.info(QStringLiteral("Open folder result: %1, path: %2, file: %3")
                     .arg(error + QStringLiteral(", fallback ") +
                              (opened ? QStringLiteral("true") : QStringLiteral("false")),
                          folder, fileName));
        finish(opened);
    };
    // In this case the future is already finished when it is returned.
    if (!bus.isConnected()) {
        fallback(QStringLiteral("no session bus"));
        return future;
    }
    // The function is static and has no owner to offer, so the watcher has no parent and deletes
    // itself once finished. No answer within 3000 ms counts as an error and leads to the fallback.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, folder, fileName = *fileName, finish, fallback] {
                         watcher->deleteLater();
                         if (watcher->isError()) {
                             fallback(watcher->error().message());
                             return;
                         }
                         log.info(QStringLiteral("Open folder result: true, path: %1, file: %2").arg(folder, fileName));
                         finish(true);
                     });
    return future;
}

} // namespace kvr
