#pragma once

#include "core/shell/file_hand_off.h"

#include <QDBusConnection>
#include <QFuture>
#include <QString>

#include <optional>

namespace kvr {

// Hands files and folders to the desktop: never through a shell command.
class FileOpener {
public:
    // Opens the file with its default application. False when the file does
    // not exist or the desktop refused it.
    static bool openFile(const QString &path);

    // Shows the folder in the file manager, with the named file selected when
    // a name is given (org.freedesktop.FileManager1.ShowItems on the bus,
    // falling back to opening the folder). Completes with whether the desktop
    // took the request; never fails.
    static QFuture<bool> openFolder(const std::optional<QString> &fileName, const QString &folder,
                                    QDBusConnection bus = QDBusConnection::sessionBus());
};

// FileOpener as the shell's file hand-off, on the session bus.
class DesktopFileHandOff : public FileHandOff {
public:
    bool openFile(const QString &path) override { return FileOpener::openFile(path); }
    void openFolder(const std::optional<QString> &fileName, const QString &folder) override
    {
        FileOpener::openFolder(fileName, folder);
    }
};

} // namespace kvr
