/*
 * Works out where received files go. The user's setting wins, and without one the platform's
 * Downloads folder is looked up again on each call. The value kept by setDefaultDestination is
 * separate: getUserFileSaveDir does not read it.
 */
#include "core/files/destination.h"

#include "model/error.h"
#include "core/settings/settings_notifier.h"

#include <QDir>
#include <QStandardPaths>

namespace kvr {

namespace {
// Empty until setDefaultDestination is called.
QString g_defaultDestination;
}

QString getDefaultDestinationDirectory()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty()) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty())
            throw Error(QStringLiteral("cannot find the Downloads folder"));
        const QString downloads = home + QStringLiteral("/Downloads");
        folder = QDir(downloads).exists() ? downloads : home;
    }
    return QDir::fromNativeSeparators(folder);
}

QString defaultDestination() { return g_defaultDestination; }
void setDefaultDestination(const QString &folder) { g_defaultDestination = folder; }

QString getUserFileSaveDir(Container &container)
{
    const auto &chosen = container.read(settingsProvider).state().destination;
    // An empty text counts as no choice.
    if (chosen && !chosen->isEmpty())
        return *chosen;
    return getDefaultDestinationDirectory();
}

} // namespace kvr
