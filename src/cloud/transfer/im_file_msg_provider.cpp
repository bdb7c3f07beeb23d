/*
 * Keeps the rows of cloud file transfers, in memory by file id and in the database, and spreads
 * the work over separate upload and download pools. A row is saved first, then queued;
 * notifyTaskQueue hands queued rows to free ImFileHandlers, which report back through
 * setFileHandleData. The handling states are 0 waiting, 1 running, 2 done, 3 failed and 4 waiting
 * for a manual start. The provider's own state is a counter that rises with every stored report.
 * Continuations that touch the rows run in this object's context, so they need no lock.
 */
#include "cloud/transfer/im_file_msg_provider.h"

#include "cloud/account/user_config_provider.h"
#include "cloud/transfer/im_file_handler.h"
#include "cloud/transfer/im_transfer_worker.h"
#include "cloud/transfer/received_file_name.h"
#include "model/error.h"
#include "core/files/file_utils.h"
#include "core/logging/logger.h"
#include "core/util/thread_handover.h"
#include "database/database_holder.h"

#include <QFileInfo>
#include <QThreadPool>

namespace kvr {

static const kvr::Logger log("ImFileMsgProvider");

bool downloadsAtOnce(qint64 fileSize, qint64 limit, bool force, bool autoDownload)
{
    if (!autoDownload)
        return false;
    // Force lifts the size limit but not a false autoDownload, which was answered above. With a
    // limit of 209715200, a file of exactly that size starts at once, while one of 300000000 bytes
    // starts only when forced.
    return force || fileSize <= limit;
}

namespace {

LocalFileMsgTbCompanion rowOf(const MsgFileData &file, const QString &path, const QString &text, bool isUpload)
{
    // Progress starts at 0 and the handling state is left unset, so a caller that needs a
    // particular state sets it on the result.
    auto row = LocalFileMsgTbCompanion::insert(file.fileId, file.msgId, file.fileName, file.fileType, file.fileSize,
                                               file.noWait, file.getUrl.value_or(QString()), path, isUpload, 0, text);
    row.putUrl = file.putUrl;
    return row;
}

LocalFileMsgTbCompanion companionOf(const LocalFileMsgTbData &d)
{
    auto row = LocalFileMsgTbCompanion::insert(d.fileId, d.msgId, d.fileName, d.fileType, d.fileSize, d.noWait,
                                               d.getUrl, d.fileLocalPath, d.isUpload, d.percent, d.fileHandleMsg);
    // insert does not take these columns; left out here, they would be missing from the row held
    // in memory after loadLocalFiles.
    row.id = d.id;
    row.maxDownloadTimes = d.maxDownloadTimes;
    row.putUrl = d.putUrl;
    row.fileHandleState = d.fileHandleState;
    return row;
}

} // namespace

quint64 ImFileMsgProvider::build()
{
    m_dao = std::make_unique<LocalFileMsgDao>(DatabaseHolder::get());
    // Downloads an earlier run left unfinished may have left their partial
    // files behind; those written before this start are removed, away from
    // the main thread. Read before the rows below are marked.
    const QDateTime startedAt = QDateTime::currentDateTime();
    m_dao->unfinishedDownloadPaths().then(this, [startedAt](const QStringList &paths) {
        if (paths.isEmpty())
            return;
        QThreadPool::globalInstance()->start(HandedOver([paths, startedAt] {
            const int n = removeStaleDownloadTemps(paths, startedAt);
            if (n > 0)
                log.info(QStringLiteral("%1 partial files of unfinished downloads removed").arg(n));
        }));
    });
    // Rows an earlier run left waiting or running are never queued again:
    // they show as failed and can be started anew. This runs before any
    // write of this run reaches the database.
    m_dao->failUnfinished(interruptedText()).then(this, [](int n) {
        if (n > 0)
            log.info(QStringLiteral("%1 unfinished transfers of an earlier run marked failed").arg(n));
    });
    // The timers are only set up here. ensureWorkers starts them with the first transfer, so a run
    // without transfers has neither ticks nor worker threads.
    m_uploadTimer.setInterval(pumpIntervalMs);
    connect(&m_uploadTimer, &QTimer::timeout, this, [this] { notifyTaskQueue(Pool::upload); });
    m_downloadTimer.setInterval(pumpIntervalMs);
    connect(&m_downloadTimer, &QTimer::timeout, this, [this] { notifyTaskQueue(Pool::download); });
    return 0;
}

// Defined where ImFileHandler is a complete type, which unique_ptr needs in order to delete the
// handlers.
ImFileMsgProvider::ImFileMsgProvider() = default;
ImFileMsgProvider::~ImFileMsgProvider() = default;

void ImFileMsgProvider::ensureWorkers()
{
    // The upload pool stands for both: the two are filled together below, so one check is enough.
    if (!m_uploaders.empty())
        return;
    // Twenty workers, made on the first transfer and reused for every other.
    for (int i = 0; i < poolSize; ++i) {
        m_uploaders.push_back(std::make_unique<ImFileHandler>(*this));
        m_uploaders.back()->init();
    }
    m_uploadTimer.start();
    for (int i = 0; i < poolSize; ++i) {
        m_downloaders.push_back(std::make_unique<ImFileHandler>(*this));
        m_downloaders.back()->init();
    }
    m_downloadTimer.start();
}

std::vector<std::unique_ptr<ImFileHandler>> &ImFileMsgProvider::handlers(Pool pool)
{
    return pool == Pool::upload ? m_uploaders : m_downloaders;
}

std::deque<LocalFileMsgTbCompanion> &ImFileMsgProvider::queue(Pool pool)
{
    return pool == Pool::upload ? m_uploadQueue : m_downloadQueue;
}

qsizetype ImFileMsgProvider::queued(Pool pool) const
{
    return qsizetype(pool == Pool::upload ? m_uploadQueue.size() : m_downloadQueue.size());
}

QList<ImFileHandler *> ImFileMsgProvider::getFreeFileHandlers(Pool pool) const
{
    QList<ImFileHandler *> free;
    for (const auto &h : pool == Pool::upload ? m_uploaders : m_downloaders)
        if (!h->busy())
            free.append(h.get());
    return free;
}

void ImFileMsgProvider::notifyTaskQueue(Pool pool)
{
    auto &rows = queue(pool);
    // Each free handler gets at most one row per pass. With 3 free handlers and 5 queued rows, 3
    // start and 2 stay queued until the next tick or the next enqueue.
    for (ImFileHandler *handler : getFreeFileHandlers(pool)) {
        if (rows.empty())
            break;
        // Copied before pop_front, which destroys the element in the queue.
        const LocalFileMsgTbCompanion row = rows.front();
        rows.pop_front();
        if (handler->addTask(row)) {
            log.info(QStringLiteral("任务添加成功"));
        } else {
            log.info(QStringLiteral("任务添加失败，数据重新添加到队列"));
            // A refused row goes to the back of the queue: it is not lost, but it loses its place.
            rows.push_back(row);
        }
    }
}

void ImFileMsgProvider::enqueue(Pool pool, const LocalFileMsgTbCompanion &row)
{
    // The workers must exist before the queue is served. Serving it right here spares the row a
    // wait for the timer; a handler that becomes free later is given its next row by a tick or
    // another enqueue.
    ensureWorkers();
    queue(pool).push_back(row);
    notifyTaskQueue(pool);
}

QFuture<void> ImFileMsgProvider::save(const LocalFileMsgTbCompanion &row)
{
    // Memory is updated before the database write is requested, so getFileMsg and the next report
    // see the new row at once. The row replaces any earlier one with the same file id, and stays
    // in memory even if the write fails.
    m_rows.insert(row.fileId.value_or(QString()), row);
    return m_dao->saveLocalFileMsg(row).then([](qint64) {});
}

qint64 ImFileMsgProvider::maxAutoDownloadSize() const
{
    // A limit function, when set, overrides the account setting. Otherwise the limit is 209715200
    // bytes with automatic download on and 0 with it off, where an unforced download starts at
    // once only for a file of size 0.
    if (m_limit)
        return m_limit();
    return container().read(userConfigProvider).state().enableAutoDownload ? 209715200 : 0;
}

QFuture<void> ImFileMsgProvider::addPreUploadFileMsg(const MsgFileData &file)
{
    // An upload reads its bytes from this path, so without one the call fails and nothing is
    // stored.
    if (!file.fileLocalPath || file.fileLocalPath->isEmpty())
        return QtFuture::makeExceptionalFuture(
            std::make_exception_ptr(StateError(QStringLiteral("上传文件没有本地路径"))));
    auto row = rowOf(file, *file.fileLocalPath, QStringLiteral("准备上传"), true);
    // No upload address is stored at this point and nothing is queued; addUploadFileMsgTask brings
    // the address and starts the transfer.
    row.putUrl.reset();
    return save(row);
}

QFuture<void> ImFileMsgProvider::addUploadFileMsgTask(const QString &fileId, const QString &putUrl)
{
    // The row has to be in memory already, from addPreUploadFileMsg or loadLocalFiles, because it
    // holds the local path and size the upload needs.
    if (!m_rows.contains(fileId))
        return QtFuture::makeExceptionalFuture(
            std::make_exception_ptr(StateError(QStringLiteral("没有找到上传文件：") + fileId)));
    LocalFileMsgTbCompanion row = m_rows.value(fileId);
    row.putUrl = std::optional<QString>(putUrl);
    // Saved before it is queued: the handler's reports start from the row in memory, and would
    // otherwise write back one without the address. The upload does not wait for the database
    // write; the returned future covers only that write.
    const QFuture<void> saved = save(row);
    enqueue(Pool::upload, row);
    return saved;
}

QFuture<void> ImFileMsgProvider::addDownloadFileMsg(const MsgFileData &file, bool force, bool autoDownload)
{
    // A name from another device that is not a plain file name is refused.
    if (!safeReceivedName(file.fileName)) {
        log.warning(QStringLiteral("refused a received file name: ") + file.fileName);
        auto row = rowOf(file, QString(), unsafeNameText(), false);
        // The refused file is still recorded, as failed and with an empty path, so the refusal
        // shows in its row. The returned future reports the save, not the refusal.
        row.fileHandleState = std::optional<int>(3);
        return save(row);
    }
    const QString path = file.fileLocalPath && !file.fileLocalPath->isEmpty()
        ? *file.fileLocalPath
        : generateCacheFileHelperDir(file.fileName);
    auto row = rowOf(file, path, QStringLiteral("准备下载"), false);
    row.fileHandleState = std::optional<int>(0);
    // A file this device already received stays as it is. A file that only
    // happens to have the same name is never taken for the received one:
    // the download gets a free name beside it.
    return m_dao->getByFileId(file.fileId)
        .then(
            this,
            [this, row, force, autoDownload](const std::optional<LocalFileMsgTbData> &stored) mutable -> QFuture<void> {
                // Reuse takes all of these together: the stored row is a finished download, its
                // file is still on disk, and the caller does not force a new one. A row whose file
                // has been deleted therefore goes on to the checks below.
                if (stored && stored->fileHandleState == 2 && !stored->isUpload &&
                    QFileInfo(stored->fileLocalPath).isFile() && !force) {
                    // The stored path wins over the one worked out above, since the finished file
                    // may lie under another name.
                    row.fileLocalPath = stored->fileLocalPath;
                    row.fileHandleState = std::optional<int>(2);
                    row.fileHandleMsg = QStringLiteral("本地已存在");
                    row.percent = 1;
                    return save(row);
                }
                if (!downloadsAtOnce(row.fileSize.value_or(0), maxAutoDownloadSize(), force, autoDownload)) {
                    // Stored but not queued: the row keeps its path and address, from which
                    // downloadFile can start it later.
                    row.fileHandleState = std::optional<int>(4);
                    row.fileHandleMsg = QStringLiteral("请手动点击下载");
                    return save(row);
                }
                const QFuture<void> saved = save(row);
                enqueue(Pool::download, row);
                return saved;
            })
        .unwrap();
}

bool ImFileMsgProvider::downloadFile(const QString &fileId)
{
    const auto row = getFileMsg(fileId);
    // Uploads and rows without a download address are turned away, which includes those stored by
    // saveCorvaneFileMsg with an empty one.
    if (!row || row->isUpload.value_or(false) || !row->getUrl || row->getUrl->isEmpty())
        return false;
    MsgFileData file;
    file.fileId = fileId;
    file.msgId = row->msgId.value_or(QString());
    file.fileName = row->fileName.value_or(QString());
    file.fileType = row->fileType.value_or(400);
    file.fileSize = row->fileSize.value_or(0);
    file.noWait = row->noWait.value_or(false);
    file.isUpload = false;
    file.getUrl = row->getUrl;
    file.fileLocalPath = row->fileLocalPath;
    // Forced, so a finished copy on disk does not stop a new download. The true returned below
    // means only that the request was made; a later failure is logged here and does not reach the
    // caller.
    addDownloadFileMsg(file, true).onFailed(this, [](const std::exception &e) {
        log.warning(QStringLiteral("download failed to start"), QString::fromUtf8(e.what()));
    });
    return true;
}

QFuture<void> ImFileMsgProvider::saveCorvaneFileMsg(const MsgFileData &file)
{
    try {
        const QString path = file.fileLocalPath && !file.fileLocalPath->isEmpty()
            ? *file.fileLocalPath
            : generateCacheFileHelperDir(file.fileName);
        auto row = rowOf(file, path, QString(), file.isUpload.value_or(false));
        // Recorded as finished from the start, with full progress and no download address, so
        // nothing is queued for it.
        row.fileHandleState = std::optional<int>(2);
        row.percent = 1;
        row.getUrl = QString();
        // Failures are logged and swallowed, here for the save and in the catch for anything
        // thrown while the row is built. The caller's future therefore finishes normally either
        // way.
        return save(row).onFailed(this, [](const std::exception &e) {
            log.warning(QStringLiteral("saveCorvaneFileMsg error"), QString::fromUtf8(e.what()));
        });
    } catch (const std::exception &e) {
        log.warning(QStringLiteral("saveCorvaneFileMsg error"), QString::fromUtf8(e.what()));
        return QtFuture::makeReadyFuture();
    }
}

QFuture<void> ImFileMsgProvider::loadLocalFiles(const QStringList &msgIds)
{
    QFuture<void> chain = QtFuture::makeReadyFuture();
    for (const QString &msgId : msgIds) {
        // The messages are read one after another. A failed read skips the rest and fails the
        // returned future; an empty list gives a future that is already finished.
        chain = chain.then(this, [this, msgId] { return m_dao->getList(msgId); })
                    .unwrap()
                    .then(this, [this](const QList<LocalFileMsgTbData> &rows) {
                        for (const auto &r : rows)
                            m_rows.insert(r.fileId, companionOf(r));
                    });
    }
    return chain;
}

std::optional<LocalFileMsgTbCompanion> ImFileMsgProvider::getFileMsg(const QString &fileId) const
{
    const auto it = m_rows.constFind(fileId);
    if (it == m_rows.constEnd())
        return std::nullopt;
    // The caller gets a copy, so changing it leaves the provider's row as it was.
    return *it;
}

QFuture<void> ImFileMsgProvider::setFileHandleData(const QString &fileId, int state, const QString &text,
                                                   std::optional<double> percent)
{
    // A report for a file not in memory is dropped: no write, no signal, and a future that is
    // already finished.
    if (!m_rows.contains(fileId))
        return QtFuture::makeReadyFuture();
    LocalFileMsgTbCompanion row = m_rows.value(fileId);
    row.fileHandleMsg = text;
    row.fileHandleState = std::optional<int>(state);
    // Without a fraction the last one stays: a transfer that reported 0.4 and then fails keeps 0.4
    // beside state 3.
    if (percent)
        row.percent = *percent;
    // The counter and the signal follow the database write, so listeners that read the database
    // find the new row. If the write fails, neither happens, though the row in memory has already
    // changed.
    return save(row).then(this, [this, fileId] {
        setState(this->state() + 1);
        emit fileChanged(fileId);
    });
}

void ImFileMsgProvider::setDownloadedPath(const QString &fileId, const QString &path)
{
    if (!m_rows.contains(fileId))
        return;
    // Nothing is saved or signalled here; the next setFileHandleData for this file writes the path
    // along with the state.
    m_rows[fileId].fileLocalPath = path;
}

QFuture<void> ImFileMsgProvider::failUploads(const QString &msgId, const QString &text)
{
    QFuture<void> chain = QtFuture::makeReadyFuture();
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        // Downloads and finished uploads keep their state, and an upload with no state set counts
        // as unfinished. Of three uploads in states 2, 1 and 0, the last two become 3.
        if (it->msgId == msgId && it->isUpload.value_or(false) && it->fileHandleState.value_or(std::nullopt) != 2) {
            // The key is copied because the continuation may run after the iterator has moved on.
            const QString fileId = it.key();
            // Each write waits for the one before it, so the returned future finishes only when
            // the last row is stored.
            chain = chain.then(this, [this, fileId, text] { return setFileHandleData(fileId, 3, text); }).unwrap();
        }
    }
    return chain;
}

} // namespace kvr
