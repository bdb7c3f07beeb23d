/*
 * Links the screens to the desktop's file handling. Requests to open something go to the
 * FileHandOff, and a refusal or a failed dialog returns to the screens as a signal that carries
 * translated texts, ready to show. The other methods only convert or look up paths, URLs and
 * picker options.
 */
#include "core/shell/desktop_files_service.h"

#include "core/files/file_utils.h"
#include "core/i18n/translations.h"
#include "core/logging/logger.h"
#include "core/shell/file_picker_option.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace kvr {

namespace {
const Logger log("FilePickerHelper");
}

// The hand-off is kept by reference and not owned, so it must outlive this service.
DesktopFilesService::DesktopFilesService(FileHandOff &handOff, QObject *parent) : QObject(parent), m_handOff(handOff) {}

bool DesktopFilesService::openFile(const QString &path)
{
    if (m_handOff.openFile(path))
        return true;
    emit cannotOpenFile(path, t().text(texts::cannotOpenFileTitle), t().text(texts::cannotOpenFileContent).arg(path),
                        t().text(texts::close));
    return false;
}

void DesktopFilesService::openFolder(const QString &fileName, const QString &folder)
{
    // The screens pass an empty string for "no file", while the hand-off expects a missing value.
    m_handOff.openFolder(fileName.isEmpty() ? std::nullopt : std::optional<QString>(fileName), folder);
}

QList<Choice> DesktopFilesService::pickerOptions(bool clipboard, bool isCloudChat) const
{
    QList<Choice> list;
    for (FilePickerOption option : getOptionsForPlatform(clipboard, isCloudChat))
        list.append({enumName(option), filePickerOptionLabel(option)});
    return list;
}

void DesktopFilesService::reportDialogFailure(const QString &what, const QString &error)
{
    // "files" or "directory", as the log names the dialog that failed.
    log.warning(QStringLiteral("Failed to pick ") + what, error);
    emit noPermission(t().text(texts::noPermissionTitle), t().text(texts::noPermissionContent), t().text(texts::close));
}

QString DesktopFilesService::localPath(const QUrl &url) const
{
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

QUrl DesktopFilesService::dialogFolder(const QString &folder) const
{
    return QUrl::fromLocalFile(folderOrHome(folder));
}

QVariantMap DesktopFilesService::locate(const QString &typed) const
{
    // A relative entry is joined to the home folder and an absolute one is kept; cleanPath then
    // removes "." and "..", so "a/../b" becomes b in the home folder. Blank input gives the home
    // folder itself.
    const QFileInfo info(QDir::cleanPath(QDir::home().absoluteFilePath(typed.trimmed())));
    return {{QStringLiteral("path"), info.absoluteFilePath()},
            {QStringLiteral("isFolder"), info.isDir()},
            {QStringLiteral("exists"), info.exists()}};
}

} // namespace kvr
