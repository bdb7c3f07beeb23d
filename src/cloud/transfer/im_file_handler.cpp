/*
 * Runs cloud transfers one at a time on a thread of its own and reports their course to the owning
 * ImFileMsgProvider. init starts the thread, addTask stores a row, and send passes it to the
 * worker once both the row and the worker's ready signal are there. Progress and the final answer
 * come back as signals handled on this object's thread, so the flags and the current row need no
 * lock.
 */
#include "cloud/transfer/im_file_handler.h"

#include "cloud/api/kvr_api.h"
#include "cloud/transfer/im_file_msg_provider.h"
#include "cloud/transfer/im_transfer_worker.h"
#include "cloud/transfer/received_file_name.h"
#include "core/files/im_file_location.h"
#include "core/i18n/error_text.h"
#include "core/logging/logger.h"

namespace kvr {

static const kvr::Logger log("ImFileHandler");

QString fractionText(double fraction)
{
    // The number 1 prints as "1" and becomes "1.0"; "0.25" and an exponent form such as "1e-05"
    // stay as they are.
    QString text = QString::number(fraction, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

QString ImFileHandler::forbiddenText() { return errorText(ErrorKind::storageDenied); }

ImFileHandler::ImFileHandler(ImFileMsgProvider &owner) : m_owner(owner) {}

ImFileHandler::~ImFileHandler()
{
    if (m_started) {
        // quit takes effect only when the thread returns to its event loop, so wait can block
        // until the worker's current call ends. The thread must have stopped before its QThread
        // member is destroyed.
        m_thread.quit();
        m_thread.wait();
    }
}

void ImFileHandler::init()
{
    if (m_started)
        return;
    m_started = true;
    static const int registered = qRegisterMetaType<CloudTransferTask>();
    Q_UNUSED(registered);
    m_worker = new ImTransferWorker;
    m_thread.setObjectName(QStringLiteral("cloud-transfer"));
    m_worker->moveToThread(&m_thread);
    // The worker has no parent, as moveToThread demands, so the end of the thread is what deletes
    // it.
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &ImTransferWorker::ready, this, [this] {
        log.info(QStringLiteral("Get message from sub thread: ready"));
        m_workerReady = true;
        send();
    });
    connect(m_worker, &ImTransferWorker::progress, this, [this](double fraction) {
        log.fine(QStringLiteral("Get message from sub thread: ") + fractionText(fraction));
        m_lastProgress = fraction;
        if (m_task)
            m_owner.setFileHandleData(m_task->fileId.value_or(QString()), 1, fractionText(fraction), fraction);
    });
    connect(m_worker, &ImTransferWorker::finished, this, &ImFileHandler::onFinished);
    m_thread.start();
    // Queued, so that announce runs on the worker's thread once its event loop is turning.
    QMetaObject::invokeMethod(m_worker, &ImTransferWorker::announce, Qt::QueuedConnection);
}

bool ImFileHandler::addTask(const LocalFileMsgTbCompanion &row)
{
    if (m_busy)
        return false;
    // The flags are reset before send, which checks them: a leftover m_sent from the previous row
    // would keep this one from going out.
    m_busy = true;
    m_sent = false;
    m_lastProgress = 0;
    m_task = row;
    m_task->fileLocalPath = getIMFileLocation(row.fileLocalPath.value_or(QString()));
    send();
    return true;
}

void ImFileHandler::send()
{
    // Both addTask and the ready signal call this, in either order. Whichever comes second finds
    // every condition met, and m_sent stops the same row from going out twice.
    if (!m_workerReady || !m_task || m_sent || !m_busy)
        return;
    m_sent = true;
    CloudTransferTask task;
    task.fileId = m_task->fileId.value_or(QString());
    task.isUpload = m_task->isUpload.value_or(false);
    // putUrl is optional twice over: the column may be unset in the row, or set to null. Both end
    // as an empty address.
    task.url =
        task.isUpload ? m_task->putUrl.value_or(std::nullopt).value_or(QString()) : m_task->getUrl.value_or(QString());
    task.localPath = m_task->fileLocalPath.value_or(QString());
    task.size = m_task->fileSize.value_or(-1);
    log.info(task.isUpload ? QStringLiteral("收到IM上传任务: ") + loggableUrl(task.url)
                           : QStringLiteral("收到IM下载任务：") + loggableUrl(task.url));
    // The task is captured by value, because the worker reads it on its own thread while m_task
    // belongs to this one.
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, task] { worker->handleFile(task); }, Qt::QueuedConnection);
}

void ImFileHandler::onFinished(int code, const QString &message, const QString &path)
{
    log.info(QStringLiteral("收到回应：") + QStringLiteral("{\"code\":%1,\"msg\":\"%2\"}").arg(code).arg(message));
    m_busy = false;
    if (!m_task)
        return;
    // Copied, since with m_busy cleared addTask may put another row into m_task.
    const LocalFileMsgTbCompanion task = *m_task;
    // An estimate from the last reported fraction: 1000 bytes at 0.5 count as 500, and a row
    // without a size counts as 0.
    const qint64 bytes = qint64(double(task.fileSize.value_or(0)) * m_lastProgress);
    KvrApi::reportStorageUsage(task.msgId.value_or(QString()), task.fileId.value_or(QString()), bytes, code == 0,
                               message);
    const QString fileId = task.fileId.value_or(QString());
    if (code == 0) {
        // The path must be set before the state: setDownloadedPath changes only the row in memory,
        // and the setFileHandleData call after it saves that row with the path.
        if (!path.isEmpty())
            m_owner.setDownloadedPath(fileId, path);
        m_owner.setFileHandleData(fileId, 2, message);
    } else {
        m_owner.setFileHandleData(fileId, 3, message);
    }
}

} // namespace kvr
