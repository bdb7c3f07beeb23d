#pragma once

#include "core/files/file_error.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;

namespace kvr {

class SendOnceBody;

// What a cloud transfer worker is given: one upload from a file to a
// pre-signed address, or one download from one into a folder.
struct CloudTransferTask {
    QString fileId;
    bool isUpload = false;
    QString url;
    // Upload: the file sent. Download: where the file is wanted; its folder
    // receives it and its name, numbered when taken, becomes the file's.
    QString localPath;
    // The file's size as its message gives it (unknown when negative): a
    // transfer of any other number of bytes is incomplete.
    qint64 size = -1;
};

// Removes the temporary files of downloads into the folders of `targets`
// that were last written before `before`: what a run that ended during a
// download left behind. Only files of the workers' own temporary name go;
// links and other files stay. Answers how many were removed.
int removeStaleDownloadTemps(const QStringList &targets, const QDateTime &before);

// Runs cloud transfers one at a time on its own thread, with its own HTTP
// client and none of the cloud API's headers. Uploads stream the file with
// an explicit length and an empty content type, and are never sent twice;
// downloads go to a hidden temporary file beside the target and are named
// only when complete. Complete means every byte: an upload whose body was
// not sent whole, or a download that ended short of the file's size (or of
// the length its answer declared), fails and leaves nothing behind.
// Progress fractions are sent at most every 500 ms, and 1.0 always once.
class ImTransferWorker : public QObject {
    Q_OBJECT
public:
    static constexpr int progressIntervalMs = 500;
    static constexpr int connectTimeoutMs = 10000;
    // A refusal by the storage, with its status.
    static FileError statusError(int status);
    // A transfer whose body ended at another size than the file's: a file
    // changed since its upload was offered, or a download cut or too long.
    static FileError incomplete(qint64 moved, qint64 expected, bool upload);

    ImTransferWorker();
    ~ImTransferWorker() override;

    // Sends ready() from the worker's thread: the worker takes tasks now.
    void announce();
    void handleFile(const kvr::CloudTransferTask &task);

signals:
    void ready();
    void progress(double fraction);
    // Exactly once per task. `path` is the downloaded file's path.
    void finished(int code, const QString &message, const QString &path);

private:
    void onProgress(qint64 done, qint64 total);
    void finish(int code, const QString &message, const QString &path = {});
    // Ends the task with the error's text; its technical words go to the log.
    void fail(const Error &error);
    void onReplyFinished();
    // The storage answered with a success status.
    bool answeredOk() const;

    std::unique_ptr<QNetworkAccessManager> m_nam;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<QFile> m_file;        // a download's temporary file
    std::unique_ptr<SendOnceBody> m_body; // an upload's body
    CloudTransferTask m_task;
    QElapsedTimer m_stopwatch;
    QTimer m_connectTimer{this}; // a child: it moves to the worker's thread with it
    bool m_sentFull = false;
    bool m_connected = false;
    bool m_timedOut = false;
    std::optional<FileError> m_writeError; // a download's file refused a write
    qint64 m_moved = 0;                    // bytes written to the download's file
};

} // namespace kvr

Q_DECLARE_METATYPE(kvr::CloudTransferTask)
