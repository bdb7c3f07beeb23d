/*
 * Asks the session bus whether the notification service is present and remembers a positive answer
 * for the process. init() sends the question without blocking, and the watcher's handler sets the
 * flag and finishes the future once the reply arrives. The future carries no result, so callers
 * read the outcome from isInitialized().
 */
#include "core/shell/pc_notification_manager.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QPromise>

namespace kvr {

namespace {

bool initialized = false;

void reportFailure(const QString &error) { qDebug().noquote() << QStringLiteral("PC通知初始化失败: ") + error; }

} // namespace

bool PcNotificationManager::isInitialized() { return initialized; }

QFuture<void> PcNotificationManager::init(const QDBusConnection &bus)
{
    if (initialized)
        return QtFuture::makeReadyFuture();
    if (!bus.isConnected() || !bus.interface()) {
        reportFailure(QStringLiteral("no session bus"));
        return QtFuture::makeReadyFuture();
    }
    // Shared because QPromise can only be moved, while the handler must be copyable; the handler's
    // copy keeps it alive until the reply.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto *watcher =
        new QDBusPendingCallWatcher(bus.interface()->asyncCall(QStringLiteral("NameHasOwner"), serviceName));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [promise](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<bool> reply = *call;
        if (reply.isError()) {
            reportFailure(reply.error().message());
        } else if (!reply.value()) {
            // Calls that overlap each send their own question; the flag test lets only the first
            // good reply report success.
            reportFailure(serviceName + QStringLiteral(" is not on the session bus"));
        } else if (!initialized) {
            initialized = true;
            qDebug().noquote() << QStringLiteral("PC通知初始化成功");
        }
        promise->finish();
    });
    return promise->future();
}

} // namespace kvr
