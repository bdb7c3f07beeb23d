#include "app/startup/kvr_application.h"

#include "core/logging/error_reporter.h"
#include "core/util/freed_memory.h"
#include "core/util/local_time_zone.h"

#include <exception>

namespace kvr {

KvrApplication::KvrApplication(int &argc, char **argv) : QGuiApplication(argc, argv)
{
    pinLocalTimeZone();
    limitRetainedMemory();
    setApplicationName(QStringLiteral("qinghedu"));
    // No display name: the platform would append it to every window title,
    // which already names the application ("青禾渡 - <alias>").
    setApplicationVersion(QStringLiteral(KVR_VERSION));
    setDesktopFileName(QStringLiteral("qinghedu"));
    // The window icon is set once the window has shown its first frame (app_main).
}

bool KvrApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QGuiApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        reportErrorAndLog(QString::fromUtf8(e.what()), currentStackTrace());
    } catch (...) {
        reportErrorAndLog(QStringLiteral("unknown exception"), currentStackTrace());
    }
    return false;
}

} // namespace kvr
