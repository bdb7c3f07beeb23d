/*
 * Runs one drive transfer at a time: runTask sets up a client and a cancel token, starts an
 * asynchronous upload or download and returns; the end arrives later in finishSuccess or fail,
 * which emit the answer. A download goes to a temporary file that gets its final name only once it
 * is whole. The answer's code is 0 for success, -1 for a failure and -2 for a cancelled task. The
 * token, clock and end mark belong to the current task, so the next one must wait for the answer.
 */
#include "drive/transfer/pan_transfer_worker.h"

#include "model/error.h"
#include "core/i18n/error_text.h"
#include "core/logging/logger.h"
#include "drive/webdav/webdav_client.h"
#include "drive/webdav/webdav_error.h"
#include "nearby/transfer/saving_path.h"

#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kvr {

static const Logger log("uploadFileToPan");

namespace {

constexpr qint64 kShortestAnswerMs = 5000;

// write() may take only part of the bytes: if 4 of 10 go out, the loop moves on by 4 and tries the
// other 6. An interrupted call is repeated, any other error gives false, and empty input gives
// true.
bool writeAll(int fd, const QByteArray &bytes)
{
    const char *at = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        at += n;
        left -= n;
    }
    return true;
}

// The file a download is written to, removed unless it was named.
struct DownloadFile {
    CreatedFile created;
    bool named = false;
    ~DownloadFile() { close(); }
    // May run more than once, as each descriptor is set to -1 after closing. The unlink needs the
    // folder's descriptor, so that one is closed last.
    void close()
    {
        if (created.fd >= 0)
            ::close(created.fd);
        created.fd = -1;
        if (!named && created.folderFd >= 0)
            ::unlinkat(created.folderFd, QFile::encodeName(created.tempName).constData(), 0);
        if (created.folderFd >= 0)
            ::close(created.folderFd);
        created.folderFd = -1;
    }
};

} // namespace

PanTransferWorker::PanTransferWorker(std::chrono::milliseconds stallTimeout) : m_stallTimeout(stallTimeout) {}
PanTransferWorker::~PanTransferWorker() = default;

void PanTransferWorker::runTask(const PanIsolateData &task)
{
    log.info(task.isUpload ? QStringLiteral("收到上传任务") : QStringLiteral("收到下载任务"));
    m_token = std::make_shared<DavCancelToken>();
    m_started.start();
    m_endReached = false;
    // Held as a member because the transfer goes on after runTask has returned.
    m_client = std::make_unique<WebDavClient>(QString(), task.serverUrl, task.account, task.password);
    if (task.isBasicAuth)
        m_client->setBasicAuth();
    m_client->setStallTimeout(m_stallTimeout);
    // The handlers below keep their own reference, since m_token is reset when the task ends.
    const auto token = m_token;
    const auto onProgress = [this](qint64 done, qint64 total) {
        const double fraction = double(done) / double(total);
        // 50 of 200 bytes give 0.25, and 200 of 200 set the mark that lets finishSuccess answer
        // early. With a total of -1 the fraction is negative, so there is neither a mark nor a
        // signal.
        if (fraction >= 1.0)
            m_endReached = true;
        if (total > 0)
            emit progress(fraction);
    };
    const QString panPath = task.entity.panPath.value_or(QString());
    const QString localPath = task.entity.localPath.value_or(QString());
    try {
        if (task.isUpload) {
            log.info(QStringLiteral("将上传文件") + localPath + QStringLiteral("到网盘的") + panPath);
            m_client->getClient()
                .upload(localPath, panPath, onProgress, token, task.tempPath)
                .then(this, [this] { finishSuccess(true); })
                .onFailed(this, [this, token](const Error &e) { fail(e, token->isCancelled()); });
            return;
        }
        log.info(QStringLiteral("将下载网盘的") + panPath + QStringLiteral("文件到本地目录") + localPath);
        const QFileInfo target(localPath);
        // Shared by the writer and both handlers, so the file stays open until the last of them is
        // gone.
        auto file = std::make_shared<DownloadFile>();
        file->created = createReceivedFile(target.absolutePath(), SavingPath{{}, target.fileName()});
        m_client->getClient()
            .download(
                panPath, [file](const QByteArray &bytes) { return writeAll(file->created.fd, bytes); }, onProgress,
                token)
            .then(this,
                  [this, file] {
                      ::close(file->created.fd);
                      // Keeps close() from closing the same number again, which might by then
                      // belong to another file.
                      file->created.fd = -1;
                      const QString name = nameReceivedFile(file->created.folderFd, file->created.tempName,
                                                            file->created.fileName, file->created.firstCount);
                      // Set only after the naming worked, and before close(), which would
                      // otherwise unlink the temporary name. If the naming throws an Error, the
                      // failure handler below removes the file.
                      file->named = true;
                      file->close();
                      // The answer's data is the path with the name actually given, which need not
                      // be the one asked for.
                      finishSuccess(file->created.folder + '/' + name);
                  })
            .onFailed(this, [this, file, token](const Error &e) {
                file->close(); // a failed or cancelled download leaves nothing
                fail(e, token->isCancelled());
            });
    } catch (const Error &e) {
        // Catches what is thrown before the transfer is under way, such as a file that can't be
        // created; later failures go through fail.
        log.warning(QStringLiteral("上传异常：") + e.message());
        emit answered(-1, errorText(e), false);
    }
}

void PanTransferWorker::cancelTask()
{
    // There is no token before the first task or after an end, so a cancel during finishSuccess's
    // delay does not change the answer.
    if (!m_token)
        return;
    log.info(QStringLiteral("上传任务开始取消"));
    m_token->cancel();
    log.info(QStringLiteral("上传任务取消完成"));
}

void PanTransferWorker::finishSuccess(const QVariant &data)
{
    m_token.reset();
    const qint64 elapsed = m_started.elapsed();
    if (elapsed > kShortestAnswerMs) {
        emit answered(0, {}, data);
        emit progress(1.0);
    } else if (m_endReached) {
        // The worker is the timer's context, so the answer is dropped if the worker is deleted
        // first.
        QTimer::singleShot(100, this, [this, data] {
            log.info(QStringLiteral("处理耗时：") + QString::number(m_started.elapsed()) + QStringLiteral("ms"));
            emit answered(0, {}, data);
            log.info(QStringLiteral("处理成功！"));
        });
    } else {
        // no whole size was reported: the answer comes no sooner than 5 s after the start
        QTimer::singleShot(int(kShortestAnswerMs - elapsed + 1), this, [this, data] {
            emit answered(0, {}, data);
            emit progress(1.0);
        });
    }
}

void PanTransferWorker::fail(const Error &error, bool cancelled)
{
    m_token.reset();
    log.warning(QStringLiteral("文件处理异常了：") + error.message());
    // What the person reads: the kind's sentence, and the path of what a
    // broken-off upload left on the server, which the answer's data names
    // too (else it is true).
    QString text = errorText(error);
    QVariant data = true;
    // Only a WebDavError can name a leftover; for other kinds the cast gives null and the text
    // stays as it is.
    const auto *dav = dynamic_cast<const WebDavError *>(&error);
    if (dav && !dav->leftover().isEmpty()) {
        text += kDavLeftoverText + dav->leftover();
        data = dav->leftover();
    }
    // The token decides the code, not the kind of error: whatever failure follows a cancel is
    // answered with -2.
    emit answered(cancelled ? -2 : -1, text, data);
}

} // namespace kvr
