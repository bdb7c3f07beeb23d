#pragma once

#include "drive/filemanager/file_manager_entry.h"
#include "home/common/menu_entry.h"

#include <QFuture>
#include <QObject>

namespace kvr {

class Container;

// The menu of a file-manager row: copy the name, forward to a drive, add to
// the outbox, show the folder, delete. Acts on the entry it is given.
class FileManagerHandler : public QObject {
    Q_OBJECT
public:
    explicit FileManagerHandler(Container &container, QObject *parent = nullptr);

    // Ids: "copy", "forward", "addSendBox", "openFolder", "delete".
    static QList<MenuEntry> createMenuItems(const FileManagerEntry &entry);
    // Runs the entry of that id; failures are logged, never thrown.
    void run(const QString &id, const FileManagerEntry &entry);

    void handleCopy(const FileManagerEntry &entry);
    void handleDirectResend(const FileManagerEntry &entry);
    QFuture<void> handleAddSendBox(const FileManagerEntry &entry);
    void handleOpenFolder(const FileManagerEntry &entry);
    // Asks "是否删除该文件？" (with the box to delete the file too), removes the
    // entry, toasts "已删除！" and starts a refresh. Completes with whether it did.
    QFuture<bool> handleDelete(const FileManagerEntry &entry);

private:
    Container &m_container;
};

} // namespace kvr
