/*
 * Moves one file per task over HTTP. handleFile clears what the previous task left in the members
 * and starts a PUT or a GET; from then on the reply's signals drive onProgress and
 * onReplyFinished. A download collects in a hidden temporary file that gets its real name after
 * the size checks, while an upload is read from disk through m_body. Success ends in finish
 * directly, failure through fail, which first drops the file and the body. The members hold a
 * single transfer, so the next task has to wait for finished.
 */
#include "cloud/transfer/im_transfer_worker.h"

#include "cloud/api/send_once_body.h"
#include "cloud/transfer/received_file_name.h"
#include "core/files/file_error.h"
#include "core/i18n/error_text.h"
#include "core/i18n/reply_error.h"
#include "core/logging/logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryFile>

namespace kvr {

static const kvr::Logger log("uploadFileToPan");

namespace {

// A download in progress: a hidden name beside its target.
constexpr char kTempPrefix[] = ".qinghedu-cloud-";
// removeStaleDownloadTemps builds its pattern from these same two parts; after a change here it no
// longer finds files left under the old name.
constexpr char kTempSuffix[] = ".part";

} // namespace

int removeStaleDownloadTemps(const QStringList &targets, const QDateTime &before)
{
    // The six characters are those QTemporaryFile puts in place of XXXXXX. The wildcard listing
    // below also lets through names with a shorter or longer middle, which this pattern then
    // rejects.
    static const QRegularExpression ours(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(QLatin1String(kTempPrefix)) + QStringLiteral("[A-Za-z0-9]{6}") +
        QRegularExpression::escape(QLatin1String(kTempSuffix))));
    // A set, so that a folder shared by many targets is listed once.
    QSet<QString> folders;
    for (const QString &target : targets)
        folders.insert(QFileInfo(target).absolutePath());
    int removed = 0;
    for (const QString &folder : folders) {
        const QFileInfoList found =
            QDir(folder).entryInfoList({QLatin1String(kTempPrefix) + QLatin1Char('*') + QLatin1String(kTempSuffix)},
                                       QDir::Files | QDir::Hidden | QDir::NoSymLinks);
        for (const QFileInfo &file : found) {
            if (!ours.match(file.fileName()).hasMatch() || file.isSymLink() || file.lastModified() >= before)
                continue;
            if (QFile::remove(file.absoluteFilePath()))
                ++removed;
            else
                log.warning(QStringLiteral("Cannot remove an unfinished download"), file.absoluteFilePath());
        }
    }
    return removed;
}

FileError ImTransferWorker::statusError(int status)
{
    // The storage refuses an address that has expired or was signed with a
    // wrong key with 403.
    return FileError(status == 403 ? ErrorKind::storageDenied : httpStatusKind(status),
                     QStringLiteral("The storage answered with status %1").arg(status));
}

FileError ImTransferWorker::incomplete(qint64 moved, qint64 expected, bool upload)
{
    // With 1000 bytes expected, a download of 900 is closedEarly and one of 1100 is sizeMismatch.
    // Callers have already found the two numbers to differ.
    const ErrorKind kind = upload ? ErrorKind::fileChanged
        : moved < expected        ? ErrorKind::closedEarly
                                  : ErrorKind::sizeMismatch;
    return FileError(kind, QStringLiteral("Incomplete: %1 of %2 bytes went").arg(moved).arg(expected));
}

ImTransferWorker::ImTransferWorker()
{
    m_connectTimer.setSingleShot(true);
    m_connectTimer.setInterval(connectTimeoutMs);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] {
        if (m_reply && !m_connected) {
            // Set before the abort, because abort() makes the reply emit finished and
            // onReplyFinished reads the flag to tell a timeout from other failures.
            m_timedOut = true;
            m_reply->abort();
        }
    });
}

ImTransferWorker::~ImTransferWorker()
{
    if (m_reply) {
        // Disconnected first, so that the finished signal caused by abort() does not reach a
        // worker that is being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
    }
    if (m_file && !m_task.isUpload)
        m_file->remove();
}

void ImTransferWorker::announce() { emit ready(); }

// Must not be called while a transfer runs, since m_reply and the flags would be overwritten. A
// failure before the request is sent emits finished from inside this call.
void ImTransferWorker::handleFile(const CloudTransferTask &task)
{
    m_task = task;
    m_sentFull = false;
    m_connected = false;
    m_timedOut = false;
    m_writeError.reset();
    m_moved = 0;
    m_stopwatch.start();
    // Created by the first task and not in the constructor, so that it belongs to the thread that
    // runs the transfers; a QNetworkAccessManager can only be used from its own thread.
    if (!m_nam) {
        m_nam = std::make_unique<QNetworkAccessManager>();
        // A redirect is not followed: its 3xx status reaches onReplyFinished and fails the task
        // there.
        m_nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    QNetworkRequest request{QUrl(task.url)};
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    if (task.isUpload) {
        if (task.url.isEmpty()) {
            const QString text = QStringLiteral("上传URL为空，无法上传，请检查BUG");
            return fail(FileError(ErrorKind::stated, text, text));
        }
        auto file = std::make_unique<QFile>(task.localPath);
        if (!file->open(QIODevice::ReadOnly)) {
            const FileError error = FileError::ofDevice(QStringLiteral("cannot read %1").arg(task.localPath), *file);
            return fail(FileError(ErrorKind::fileUnreadable, error.message(), task.localPath));
        }
        // Checked before anything is sent; a negative task size skips the check.
        if (task.size >= 0 && file->size() != task.size)
            return fail(incomplete(file->size(), task.size, true));
        // Streamed from disk with the length given up front, sent only once.
        request.setRawHeader("content-length", QByteArray::number(file->size()));
        request.setRawHeader("content-type", QByteArray(""));
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        m_body = std::make_unique<SendOnceBody>(QList<QIODevice *>{file.release()});
        // put() reads from the body while the transfer runs and does not take ownership, so m_body
        // has to live until the reply has finished.
        m_reply = m_nam->put(request, m_body.get());
        connect(m_reply, &QNetworkReply::uploadProgress, this, &ImTransferWorker::onProgress);
    } else {
        log.info(QStringLiteral("开始下载，保存文件到：") + task.localPath);
        const QString folder = QFileInfo(task.localPath).path();
        QDir().mkpath(folder);
        // The temporary file lies in the target's own folder because it is later named by a hard
        // link, which cannot cross file systems.
        auto temp = std::make_unique<QTemporaryFile>(
            QDir(folder).filePath(QLatin1String(kTempPrefix) + QStringLiteral("XXXXXX") + QLatin1String(kTempSuffix)));
        // Destroying the object now leaves the file on disk, so fail() and the destructor remove
        // it explicitly.
        temp->setAutoRemove(false);
        if (!temp->open())
            return fail(FileError::ofDevice(QStringLiteral("cannot write in %1").arg(folder), *temp));
        m_file = std::move(temp);
        m_reply = m_nam->get(request);
        // Limits what Qt holds in memory to 1 MiB when the disk is slower than the network.
        m_reply->setReadBufferSize(1024 * 1024);
        connect(m_reply, &QNetworkReply::readyRead, this, [this] {
            m_connected = true;
            if (!answeredOk())
                return; // an error page is not the file
            while (m_reply->bytesAvailable() > 0) {
                const QByteArray chunk = m_reply->read(256 * 1024);
                if (m_file->write(chunk) != chunk.size()) {
                    // Stored before the abort, whose finished signal leads to onReplyFinished.
                    // That clears m_reply and m_file, so the loop must return at once afterwards.
                    m_writeError =
                        FileError::ofDevice(QStringLiteral("cannot write %1").arg(m_file->fileName()), *m_file);
                    m_reply->abort();
                    return;
                }
                m_moved += chunk.size();
            }
        });
        connect(m_reply, &QNetworkReply::downloadProgress, this, &ImTransferWorker::onProgress);
    }
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] { m_connected = true; });
    markConnection(m_reply);
    connect(m_reply, &QNetworkReply::finished, this, &ImTransferWorker::onReplyFinished);
    // Covers only the wait for a first sign of life: once m_connected is set the timeout does
    // nothing, however long the transfer takes.
    m_connectTimer.start();
}

void ImTransferWorker::onProgress(qint64 done, qint64 total)
{
    if (done > 0)
        m_connected = true;
    // Without a known total no fraction is sent until the end; the body of a
    // refusal is no progress.
    if (total <= 0 || (!m_task.isUpload && !answeredOk()))
        return;
    const double fraction = double(done) / double(total);
    // The full fraction ignores the interval and goes out once. It does not mean success yet: the
    // storage can still refuse an upload whose bytes have all been sent.
    if (fraction >= 1.0) {
        if (!m_sentFull) {
            m_sentFull = true;
            emit progress(fraction);
        }
        return;
    }
    if (m_stopwatch.elapsed() >= progressIntervalMs) {
        m_stopwatch.restart();
        emit progress(fraction);
    }
}

bool ImTransferWorker::answeredOk() const
{
    if (!m_reply)
        return false;
    // Before the status line has arrived the attribute is empty and reads as 0, which counts as
    // not answered.
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status <= 299;
}

void ImTransferWorker::onReplyFinished()
{
    m_connectTimer.stop();
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    // Deleted later, because this slot runs inside the reply's own signal.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The order decides which cause is reported. A timeout and a failed write both abort the
    // reply, which would otherwise show up as a mere cancellation, and Qt also turns a refusal
    // status into a network error, so the status is looked at before error().
    if (m_timedOut)
        return fail(FileError(ErrorKind::timedOut, QStringLiteral("No connection within %1 ms").arg(connectTimeoutMs)));
    if (m_writeError)
        return fail(*m_writeError);
    if (status != 0 && (status < 200 || status > 299))
        return fail(statusError(status));
    // Qt's error text can quote the whole address, and fail() logs it; the replacement keeps the
    // query out of the log.
    if (reply->error() != QNetworkReply::NoError)
        return fail(
            FileError(replyErrorKind(*reply), reply->errorString().replace(m_task.url, loggableUrl(m_task.url))));
    QString path;
    if (m_task.isUpload) {
        // The whole body went out (a file cut while it was read ends it short).
        const qint64 sent = m_body->bytesRead();
        const qint64 length = m_body->size();
        m_body.reset();
        if (sent != length)
            return fail(incomplete(sent, length, true));
    } else {
        // Bytes may still be buffered that no readyRead has delivered.
        const QByteArray rest = reply->readAll();
        if (!rest.isEmpty() && m_file->write(rest) != rest.size())
            return fail(FileError::ofDevice(QStringLiteral("cannot write %1").arg(m_file->fileName()), *m_file));
        m_moved += rest.size();
        const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        // Two separate checks: if the answer declares 500 bytes and 500 arrive, this one passes,
        // but a task size of 1000 still fails the next. An answer without a declared length skips
        // this one.
        if (declared.isValid() && declared.toLongLong() != m_moved)
            return fail(incomplete(m_moved, declared.toLongLong(), false));
        if (m_task.size >= 0 && m_moved != m_task.size)
            return fail(incomplete(m_moved, m_task.size, false));
        // Flushed before closing so that a write error held back by buffering, such as a full
        // disk, fails the task before the file is named.
        if (!m_file->flush())
            return fail(FileError::ofDevice(QStringLiteral("cannot write %1").arg(m_file->fileName()), *m_file));
        m_file->close();
        try {
            const QFileInfo wanted(m_task.localPath);
            // The result can differ from localPath when that name is taken, so finished has to
            // carry this path.
            path = claimReceivedName(m_file->fileName(), wanted.path(), wanted.fileName());
        } catch (const FileError &e) {
            return fail(e);
        }
    }
    m_file.reset();
    log.info(QStringLiteral("文件处理完成：") + m_task.fileId);
    if (!m_sentFull)
        emit progress(1.0);
    finish(0, m_task.isUpload ? QStringLiteral("上传完成") : QStringLiteral("下载完成"), path);
}

void ImTransferWorker::fail(const Error &error)
{
    log.warning(QStringLiteral("IM文件处理异常："), error.message());
    // Taken before the members are reset and finished is emitted, as a receiver may start the next
    // task straight from that signal.
    const QString message = errorText(error);
    if (m_file && !m_task.isUpload)
        m_file->remove(); // a cut download leaves nothing behind
    m_file.reset();
    m_body.reset();
    finish(-1, message);
}

void ImTransferWorker::finish(int code, const QString &message, const QString &path)
{
    emit finished(code, message, path);
}

} // namespace kvr
