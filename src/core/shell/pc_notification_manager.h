#pragma once

#include <QDBusConnection>
#include <QFuture>

namespace kvr {

// Makes the program known to the desktop's notification centre, once per
// process. On Linux that centre is the freedesktop notification service on
// the session bus; the program itself shows no notifications. The outcome is
// printed to the debug console ("PC通知初始化成功", or "PC通知初始化失败: "
// and the error), not to the log file.
class PcNotificationManager {
public:
    PcNotificationManager() = delete;

    static inline const QString serviceName = QStringLiteral("org.freedesktop.Notifications");

    // Never fails; a failed registration leaves the process unregistered, so
    // the next call tries again.
    static QFuture<void> init(const QDBusConnection &bus = QDBusConnection::sessionBus());
    static bool isInitialized();
};

} // namespace kvr
