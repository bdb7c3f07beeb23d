/*
 * Keeps a transfer worker on its own thread and reaches it only by queued calls: addTask and
 * cancelTask post to its event loop, and its signals come back on the handler's thread. The
 * handler's fields are thus touched on that one thread and need no lock, provided that callers
 * stay on it too.
 */
#include "drive/transfer/pan_file_handler.h"

#include "core/logging/logger.h"
#include "core/navigation/overlay_notifier.h"
#include "drive/transfer/pan_transfer_worker.h"

namespace kvr {

static const Logger log("PanUploader");

PanFileHandler::PanFileHandler(std::chrono::milliseconds stallTimeout, QObject *parent)
    : QObject(parent), m_worker(new PanTransferWorker(stallTimeout))
{
    m_thread.setObjectName(QStringLiteral("drive-worker"));
    // moveToThread refuses an object with a parent, so the worker has none and is deleted as the
    // thread finishes.
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &PanTransferWorker::progress, this, [this](double fraction) {
        log.fine(QStringLiteral("进度------------------> ") + QString::number(fraction));
        if (m_task)
            emit progressed(fraction);
    });
    connect(m_worker, &PanTransferWorker::answered, this,
            [this](qint64 code, const QString &msg, const QVariant &data) {
                const Resp resp{code, msg, data};
                log.info(QStringLiteral("收到回应：") + QString::fromUtf8(resp.toJsonText()));
                // Cleared before answered goes out, so that a slot may hand over the next task at
                // once.
                m_busy = false;
                if (code == -2)
                    m_cancelled = true;
                emit answered(resp);
            });
    m_thread.start();
}

PanFileHandler::~PanFileHandler()
{
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { worker->cancelTask(); }, Qt::QueuedConnection);
    m_thread.quit();
    // A QThread must not be destroyed while it runs, so this blocks until its loop has ended.
    m_thread.wait();
}

void PanFileHandler::addTask(const PanIsolateData &task)
{
    m_busy = true;
    m_cancelled = false;
    m_task = task;
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, task] { worker->runTask(task); }, Qt::QueuedConnection);
}

void PanFileHandler::cancelTask()
{
    if (m_cancelled) {
        showToast(QStringLiteral("任务已被取消"));
        return;
    }
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { worker->cancelTask(); }, Qt::QueuedConnection);
}

} // namespace kvr
