/*
 * Supplies the debug pages with start arguments, the Qt version, the TLS identity and the log
 * files. The identity getters all go through security(), which connects the change signal on its
 * first call; after that, a state change in the provider, which resetSecurity also acts on, makes
 * QML read the identity again.
 */
#include "home/about/debug_tools.h"

#include "core/identity/security_notifier.h"
#include "core/logging/logger.h"
#include "core/logging/logger_manager.h"
#include "core/logging/error_reporter.h"
#include "core/shell/platform_flags.h"
#include "core/state/container.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

namespace kvr {

static const Logger log("Debug");

DebugTools::DebugTools(Container &container, QObject *parent) : QObject(parent), m_container(container) {}

const StoredSecurityContext &DebugTools::security() const
{
    // Watched from the first read on, so that creating this object reads no state.
    auto &notifier = m_container.read(securityProvider);
    // The flag keeps this to one connection. Without it each property read would add another, and
    // one change would emit securityChanged several times.
    if (!m_watchingSecurity) {
        m_watchingSecurity = true;
        connect(&notifier, &NotifierBase::stateChanged, this, &DebugTools::securityChanged);
    }
    return notifier.state();
}

QString DebugTools::appArguments() const { return m_container.read(appArgumentsProvider).join(QLatin1Char(' ')); }

// qVersion() names the Qt library loaded at run time, which can differ from the one compiled
// against.
QString DebugTools::runtimeVersion() const { return QStringLiteral("Qt ") + QString::fromLatin1(qVersion()); }

QString DebugTools::certificateHash() const { return security().certificateHash; }

QString DebugTools::certificate() const { return security().certificate; }

QString DebugTools::publicKey() const { return security().publicKey; }

void DebugTools::resetSecurity()
{
    try {
        m_container.read(securityProvider).reset();
    } catch (const std::exception &e) {
        log.warning(QStringLiteral("The security context could not be reset"), QString::fromUtf8(e.what()));
    }
}

QString DebugTools::logTime(const QVariant &timestamp) const
{
    // Accepts a QDateTime as it is and parses anything else as ISO text: 10:00:05 UTC shows as
    // 18:00:05 in a UTC+8 zone. Text that cannot be parsed gives an invalid time and so an empty
    // string.
    QDateTime time = timestamp.typeId() == QMetaType::QDateTime
        ? timestamp.toDateTime()
        : QDateTime::fromString(timestamp.toString(), Qt::ISODateWithMs);
    return QLocale().toString(time.toLocalTime().time(), QStringLiteral("HH:mm:ss"));
}

AppLogListing DebugTools::appLogs() const
{
    const QString folder = LoggerManager::instance().logDir();
    // Without its folder the listing would read whatever the current
    // directory holds.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        const QString error = folder.isEmpty() ? QStringLiteral("日志尚未启用")
                                               : QStringLiteral("日志文件夹不存在：") + folder;
        log.warning(QStringLiteral("The log files could not be listed"), error + QLatin1Char('\n') + currentStackTrace());
        return {{}, error};
    }
    QList<LogFile> files = LoggerManager::instance().getAllLogs();
    std::reverse(files.begin(), files.end());
    return {files, QString()};
}

} // namespace kvr
