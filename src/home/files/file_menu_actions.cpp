/*
 * Shared steps behind the file menus: a message is reduced to plain facts, which then go to a
 * drive or to the desktop. A forward passes the sign-in check first and the drive check second,
 * and each stops it with its own toast. Folders go through one hand-off, which the whole process
 * shares and which can be swapped.
 */
#include "home/files/file_menu_actions.h"

#include "cloud/account/user_provider.h"
#include "core/logging/logger.h"
#include "core/navigation/navigator.h"
#include "core/navigation/overlay_notifier.h"
#include "core/state/container.h"
#include "drive/state/pan_state_notifier.h"
#include "platform/linux/file_opener.h"

#include <QFileInfo>

namespace kvr {

MenuFile menuFileOf(const UnifyMessage &message)
{
    return MenuFile{message.getFileName(), message.getFileType(), message.getFileSize(), message.getFilePath()};
}

namespace file_menu {

static const Logger log("FileMenu");

namespace {
// Not owned: only the address is kept, so a replacement must live until another is set.
FileHandOff *g_handOff = nullptr;
}

FileHandOff &fileHandOff()
{
    static DesktopFileHandOff desktop;
    return g_handOff ? *g_handOff : desktop;
}

void useFileHandOff(FileHandOff *handOff) { g_handOff = handOff; }

std::optional<PanLocalEntity> forwardToDrive(Container &container, const MenuFile &file)
{
    if (!container.read(userProvider).isLogined()) {
        container.read(overlayProvider).showToast(QStringLiteral("转发云盘需要先登录"));
        container.read(navigatorProvider).push(QStringLiteral("LoginPage"));
        return std::nullopt;
    }
    const QList<UserPanState> &drives = container.read(panStateProvider).state();
    // Must precede drives.first() below, which needs a non-empty list.
    if (drives.isEmpty()) {
        container.read(overlayProvider).showToast(QStringLiteral("您尚未设置网盘"));
        return std::nullopt;
    }
    PanLocalEntity entity;
    entity.id = 0;
    entity.fileName = file.name;
    entity.fileType = enumName(file.type);
    entity.fileSize = file.size;
    // The sheet replaces it with the drive the user picks.
    entity.webdavClientId = drives.first().data.uuid;
    entity.localPath = file.path;
    entity.timestamp = QDateTime::currentDateTime();
    log.info(QStringLiteral("Forwarding %1 to a drive").arg(file.name));
    container.read(navigatorProvider)
        .showDialog(QStringLiteral("PanSelectDialog"), {{QStringLiteral("entity"), QVariant::fromValue(entity)}});
    return entity;
}

// An unset or empty path answers false before the file system is asked; a directory also answers
// false.
bool isPresent(const std::optional<QString> &path) { return path && !path->isEmpty() && QFileInfo(*path).isFile(); }

void openFolder(Container &container, const QString &path, bool present)
{
    if (!present) {
        container.read(overlayProvider).showToast(QStringLiteral("文件不存在"));
        return;
    }
    // "/a/b.txt" is handed on as "b.txt" and "/a".
    const QFileInfo info(path);
    fileHandOff().openFolder(info.fileName(), info.absolutePath());
}

} // namespace file_menu
} // namespace kvr
