#pragma once

#include "core/state/container.h"
#include "drive/filemanager/file_manager_entry.h"

#include <QFuture>
#include <QThreadPool>

#include <memory>

namespace kvr {

class LocalFileMsgDao;
class LocalMsgDao;
class MessageEntityDao;
class PanEntityDao;

// Every file this device keeps, from the local-network history, the cloud
// file-helper conversations (the signed-in account's, and only the files it
// sent or finished receiving) and the drive transfers, newest first. The list
// is rebuilt as a whole by refreshData, which also forgets the records of
// files that were on disk and are gone, and again when another account signs
// in; removeEntry takes one entry away.
class FileManagerProviderNotifier : public Notifier<QList<FileManagerEntry>> {
    Q_OBJECT
public:
    FileManagerProviderNotifier();
    ~FileManagerProviderNotifier() override;

    // Reads the three tables, drops the rows of vanished files, recomputes
    // totalSize and publishes. A database error fails the future and leaves
    // the list as it was.
    QFuture<void> refreshData();
    // Deletes the entry's row (and, when asked, its file) and publishes the
    // list without every entry of the same path.
    QFuture<void> removeEntry(const FileManagerEntry &entry, bool deleteFile);
    // The image and video entries of the list, in list order.
    QList<FileManagerEntry> getMediaEntries() const;
    // The size of the listed files, each file counted once however many
    // entries name it.
    qint64 totalSize() const { return m_totalSize; }

    // The list as a count for QML (the rows are read through a list model).
    QVariant stateVariant() const override { return state().size(); }

protected:
    QList<FileManagerEntry> build() override;

private:
    struct Scan;
    void publish(QList<FileManagerEntry> list);
    // While the list is empty, the newest files are shown first, read and
    // checked in a moment, until the whole list is there.
    // Completes when the newest files are shown (or could not be).
    QFuture<void> showNewest();
    QFuture<void> scanOffMainThread(std::shared_ptr<Scan> scan);
    std::unique_ptr<MessageEntityDao> m_messageEntityDao;
    std::unique_ptr<PanEntityDao> m_panEntityDao;
    std::unique_ptr<LocalFileMsgDao> m_fileHelperDao;
    std::unique_ptr<LocalMsgDao> m_fileHelperMsgDao;
    qint64 m_totalSize = 0;
    // The account the list's cloud files belong to (0: none signed in).
    qint64 m_userId = 0;
    // Counts the whole lists published; the newest files never replace one.
    qint64 m_refreshes = 0;
    // The scans, one at a time on a thread of the list's own (each scan
    // follows the one before); destroying the list waits for a running one.
    QThreadPool m_scans;
};

inline const NotifierProvider<FileManagerProviderNotifier> fileManagerProvider{"fileManagerProvider"};

} // namespace kvr
