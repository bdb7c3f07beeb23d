#pragma once

#include "model/cloud/msg_file_data.h"
#include "core/state/container.h"
#include "database/daos/local_file_msg_dao.h"

#include <QHash>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace kvr {

class ImFileHandler;

// Whether a received file is downloaded at once: never with automatic
// download off for this call; always when forced; else when it is no larger
// than the limit.
bool downloadsAtOnce(qint64 fileSize, qint64 limit, bool force, bool autoDownload);

// The transfer rows of the cloud file messages (one per file id, states:
// 0 waiting, 1 running, 2 done, 3 failed, 4 waiting for the user) and the
// two pools of ten workers that move their bytes, fed from two queues.
// The state is a revision number that grows whenever a transfer reports, so
// that views re-read their rows; fileChanged names the row.
class ImFileMsgProvider : public Notifier<quint64> {
    Q_OBJECT
public:
    enum class Pool { upload, download };
    static constexpr int poolSize = 10;
    static constexpr int pumpIntervalMs = 5000;
    // The text of a row a previous run left waiting or running.
    static QString interruptedText() { return QStringLiteral("传输已中断，请重试"); }
    // The text of a received file whose name is not a plain file name.
    static QString unsafeNameText() { return QStringLiteral("文件名无效，已拒绝接收"); }

    ImFileMsgProvider();
    ~ImFileMsgProvider() override;

    // Records a file about to be uploaded ("准备上传"); fails without a local path.
    QFuture<void> addPreUploadFileMsg(const MsgFileData &file);
    // Queues the upload of a recorded file to its address; fails for an unknown file id.
    QFuture<void> addUploadFileMsgTask(const QString &fileId, const QString &putUrl);
    // Records a received file: done when this device already downloaded it,
    // queued when downloadsAtOnce says so, else waiting for the user (4).
    QFuture<void> addDownloadFileMsg(const MsgFileData &file, bool force, bool autoDownload = true);
    // Records a file moved over the local network between own devices (done).
    QFuture<void> saveCorvaneFileMsg(const MsgFileData &file);
    QFuture<void> loadLocalFiles(const QStringList &msgIds);
    std::optional<LocalFileMsgTbCompanion> getFileMsg(const QString &fileId) const;
    // A worker's report; an unknown file id changes nothing.
    QFuture<void> setFileHandleData(const QString &fileId, int state, const QString &text,
                                    std::optional<double> percent = std::nullopt);
    // A download's file got its final (possibly numbered) name.
    void setDownloadedPath(const QString &fileId, const QString &path);
    // Marks the upload rows of a message whose send failed as failed.
    QFuture<void> failUploads(const QString &msgId, const QString &text);

    // Starts the download of a received file that waits for the user (4) or
    // failed (3), whatever its size. Answers false for an unknown file or an upload.
    Q_INVOKABLE bool downloadFile(const QString &fileId);

    void notifyTaskQueue(Pool pool);
    QList<ImFileHandler *> getFreeFileHandlers(Pool pool) const;
    qsizetype queued(Pool pool) const;

    // The largest received file downloaded by itself, in bytes. Until the
    // network side installs its answer: 0 with automatic download off in the
    // account's settings, else 200 MiB.
    qint64 maxAutoDownloadSize() const;
    void setAutoDownloadLimit(std::function<qint64()> limit) { m_limit = std::move(limit); }

signals:
    void fileChanged(const QString &fileId);

protected:
    quint64 build() override;

private:
    void ensureWorkers();
    QFuture<void> save(const LocalFileMsgTbCompanion &row);
    void enqueue(Pool pool, const LocalFileMsgTbCompanion &row);
    std::vector<std::unique_ptr<ImFileHandler>> &handlers(Pool pool);
    std::deque<LocalFileMsgTbCompanion> &queue(Pool pool);

    std::unique_ptr<LocalFileMsgDao> m_dao;
    QHash<QString, LocalFileMsgTbCompanion> m_rows;
    std::vector<std::unique_ptr<ImFileHandler>> m_uploaders;
    std::vector<std::unique_ptr<ImFileHandler>> m_downloaders;
    std::deque<LocalFileMsgTbCompanion> m_uploadQueue;
    std::deque<LocalFileMsgTbCompanion> m_downloadQueue;
    QTimer m_uploadTimer;
    QTimer m_downloadTimer;
    std::function<qint64()> m_limit;
};

inline const NotifierProvider<ImFileMsgProvider> imFileMsgProvider{"imFileMsgProvider"};

} // namespace kvr
