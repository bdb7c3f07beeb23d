/*
 * Switches start at login on and off by writing or deleting a single desktop entry. The check for
 * the current state looks at whether that file exists and not at its content.
 */
#include "platform/linux/auto_start.h"

#include "core/i18n/texts.h"
#include "core/logging/logger.h"
#include "platform/linux/desktop_files.h"

#include <QGuiApplication>
#include <QFile>
#include <QFileInfo>

namespace kvr {

namespace {
const Logger log("AutoStartHelper");
}

QString AutoStart::entryPath() { return desktop_files::configHome() + QStringLiteral("/autostart/qinghedu.desktop"); }

QByteArray AutoStart::entryText(const QString &appName, const QString &executable)
{
    // All three values go through one arg call, so a "%1" inside a name or path is kept as text
    // and not filled in. For /opt/My App/run the line reads Exec="/opt/My App/run" autostart.
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=%1\n"
                                        "Exec=%2 %3\n"
                                        "Icon=qinghedu\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(appName, desktop_files::execArgument(executable), QLatin1String(kArgument));
    return text.toUtf8();
}

bool AutoStart::initAutoStart(bool enable)
{
    try {
        const QString name = QString::fromUtf8(texts::appName.base);
        // Symbolic links are resolved, so the entry names the real binary; after that binary
        // moves, the entry has to be written again.
        const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
        if (enable)
            desktop_files::write(entryPath(), entryText(name, executable));
        else
            desktop_files::remove(entryPath());
        return true;
    } catch (const std::exception &e) {
        log.warning(QStringLiteral("Could not init auto start"), QString::fromUtf8(e.what()));
        return false;
    }
}

bool AutoStart::isEnabled() { return QFile::exists(entryPath()); }

} // namespace kvr
