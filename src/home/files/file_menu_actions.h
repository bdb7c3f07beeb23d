#pragma once

#include "model/drive/pan_local_entity.h"
#include "nearby/chat/unify_message.h"
#include "model/nearby/file_type.h"

#include <QString>

#include <optional>

namespace kvr {

class Container;
class FileHandOff;

// The facts of a file that the file menus act on.
struct MenuFile {
    QString name;
    FileType type = FileType::other;
    qint64 size = 0;
    std::optional<QString> path;
};

// A local-network message's facts: a text message has an empty name, the
// kind `direct`, size 0 and no path.
MenuFile menuFileOf(const UnifyMessage &message);

// What the file menus of the file manager, the local-network conversation
// and the cloud conversation do alike.
namespace file_menu {

// "转发到云盘": signed out, a toast and the sign-in page; no drive, a toast;
// otherwise the forward sheet "PanSelectDialog" for the file, given { entity }
// (the drive record; the sheet carries the forward on with the drive the
// user picks), without waiting for it. Answers
// the drive record handed to the sheet, if any.
std::optional<PanLocalEntity> forwardToDrive(Container &container, const MenuFile &file);
// "打开文件所在位置": the folder with the file selected, or "文件不存在".
void openFolder(Container &container, const QString &path, bool present);
// Where the menus hand folders to the desktop: the desktop's own unless
// another was given (nullptr gives the desktop's back).
FileHandOff &fileHandOff();
void useFileHandOff(FileHandOff *handOff);
// Whether a regular file is at the path.
bool isPresent(const std::optional<QString> &path);

} // namespace file_menu
} // namespace kvr
