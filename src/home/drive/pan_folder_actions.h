#pragma once

#include <QFuture>
#include <QObject>
#include <QRectF>
#include <QVariantMap>

namespace kvr {

class Container;
class WebDavClient;

// What the drive page does inside a drive (QML singleton `PanFolderActions`,
// import Qinghedu): browse, create, rename and delete folders, delete
// and download files, and act on the downloaded copies. Every operation
// takes the drive's key; failures end as toasts that name the drive, and an
// operation's busy text shows on its drive's page alone.
class PanFolderActions : public QObject {
    Q_OBJECT
public:
    explicit PanFolderActions(Container &container, QObject *parent = nullptr);

    // The listing is first shown: its last folder again, or "/".
    Q_INVOKABLE void init(const QString &key);
    Q_INVOKABLE void selectFolder(const QString &key, const QString &path);
    // Lists the drive's current folder again ("/" when never listed).
    Q_INVOKABLE void listCurrent(const QString &key);

    // The folder-name dialog: create a folder in the shown one, rename the
    // shown folder, or rename the listed folder `oldName`.
    Q_INVOKABLE void askFolderName(const QString &key, bool isRename, bool isCurrentFolder,
                                   const QString &oldName = {});
    // Its filled button; closes the dialog `navId` when the server did it.
    // Answers whether the request went (`folderNameEnded` follows it when it
    // fails); its busy text shows on the drive's page.
    Q_INVOKABLE bool submitFolderName(int navId, const QVariantMap &request, const QString &text);
    // Asks, then deletes the shown folder or the listed folder `folderName`.
    // The question names what goes and stays clear of `keepVisible` (the
    // row or button asked from, in window coordinates) when one is given.
    Q_INVOKABLE void deleteFolder(const QString &key, bool isCurrentFolder, const QString &folderName = {},
                                  const QRectF &keepVisible = {});
    Q_INVOKABLE void deleteFile(const QString &key, const QString &path, const QRectF &keepVisible = {});

    // Downloads the listed file at `path` into the receive folder.
    Q_INVOKABLE void download(const QString &key, const QString &path);
    // The downloaded copy: open it, show it in its folder, add it to the outbox.
    Q_INVOKABLE void openLocalFile(const QString &path);
    Q_INVOKABLE void openLocalFolder(const QString &path);
    Q_INVOKABLE void addToOutbox(const QString &path);

signals:
    // The folder-name request of dialog `navId` failed (the dialog stays).
    void folderNameEnded(int navId);

private:
    std::optional<WebDavClient> clientOf(const QString &key) const;
    // A failure's toast names its drive: the person may have gone to another.
    QString failureOf(const QString &key, const QString &text) const;
    bool fileGone(const QString &path) const;
    // The destructive "请确认是否删除？" dialog with `text`, placed clear of
    // `keepVisible`: whether it was confirmed.
    QFuture<bool> confirmDeletion(const QString &text, const QRectF &keepVisible);
    // Busy "删除中..." on the drive's page while the deletion of a folder or,
    // `isFile`, a file runs, then its outcome as a toast.
    void reportDeletion(const QString &key, QFuture<void> deletion, bool isFile);

    Container &m_container;
};

} // namespace kvr
