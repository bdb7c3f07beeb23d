#pragma once

#include "model/drive/pan_local_entity.h"
#include "model/drive/user_pan_info.h"

#include <QObject>
#include <QVariantMap>

namespace kvr {

class Container;

// What the drive rows, the drive page and the sheets do with a whole drive
// (QML singleton `PanActions`, import Qinghedu): select, edit, delete,
// unlock, upload the outbox, forward a file, cancel a transfer. Failures end
// as toasts; nothing throws into QML.
class PanActions : public QObject {
    Q_OBJECT
public:
    explicit PanActions(Container &container, QObject *parent = nullptr);

    // A tap on a drive row: the drive is selected on the desktop and, when it
    // is unlocked, its current folder is listed again.
    Q_INVOKABLE void openDrive(const kvr::UserPanInfo &userPanInfo);
    // The drive form for this drive, or for a new one without a drive (the
    // empty record).
    Q_INVOKABLE void editDrive(const kvr::UserPanInfo &userPanInfo = {});
    // Asks "确定要删除网盘“<name>”吗？"; the cloud deletes the drive, then the list.
    Q_INVOKABLE void deleteDrive(const kvr::UserPanInfo &userPanInfo);
    // The unlock form: checks the password against the server and keeps it
    // when it answers. `unlockFinished` follows every call.
    Q_INVOKABLE void unlock(const QString &key, const QString &password);

    // Uploads the outbox into the drive's shown folder, each file under its
    // relative folder, then empties the outbox. An empty outbox shows the
    // no-files sheet.
    Q_INVOKABLE void uploadOutbox(const QString &key);
    // The forward sheet's "转发到这里": the file goes to the drive's shown folder.
    Q_INVOKABLE void forwardTo(const QString &key, const kvr::PanLocalEntity &entity);
    // The transfer sheet of the drive on its upload or download segment.
    Q_INVOKABLE void showTransfers(const QString &key, bool upload);
    Q_INVOKABLE void cancelTransfer(qint64 recordId);

    // The drive path an outbox entry goes to: the folder followed by its
    // relative name; none when a part of the name is empty, "." or "..".
    static std::optional<QString> outboxTarget(const QString &folder, const QString &relativeName);

signals:
    void unlockFinished(const QString &key, bool ok);

private:
    Container &m_container;
};

} // namespace kvr
