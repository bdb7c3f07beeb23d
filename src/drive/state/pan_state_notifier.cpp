/*
 * Keeps the list of drives with their status and password, and runs their uploads and downloads. A
 * transfer is first recorded in the database, then shown through panFileStateProvider, then handed
 * to the one worker for its address and account, or parked in m_pending until the pump finds that
 * worker free. onAnswer() closes the record, stores the result and asks the browse state for a
 * reload. What failed uploads leave on a server gathers per drive in m_leftovers and is deleted
 * once the drive answers. build() has to run first, since it creates the DAO the transfers need.
 */
#include "drive/state/pan_state_notifier.h"

#include "cloud/api/kvr_api.h"
#include "core/files/destination.h"
#include "core/i18n/error_text.h"
#include "core/logging/logger.h"
#include "core/navigation/overlay_notifier.h"
#include "core/settings/persistence_service.h"
#include "core/util/path_folder.h"
#include "database/database_holder.h"
#include "drive/state/pan_select_notifier.h"
#include "drive/transfer/pan_file_state.h"
#include "drive/webdav/webdav_error.h"
#include "nearby/http/http_client_set.h"

#include <QDir>
#include <QFileInfo>

namespace kvr {

static const Logger log("panStateProvider");

namespace {

// Waiting transfers are started by the pump alone, so one may wait up to about this long after its
// worker becomes free.
constexpr int kPumpIntervalMs = 3000;

PanLocalEntity entityOf(const PanLocalEntityTbData &row)
{
    return PanLocalEntity{row.id,      row.fileName,  row.fileType, row.fileSize, row.webdavClientId,
                          row.panPath, row.localPath, row.timestamp};
}

// The id is not copied, as addEntry() takes it from the answer of addRecord(). A missing server or
// local path is stored as an empty string.
PanLocalEntityTbCompanion companionOf(const PanLocalEntity &e)
{
    PanLocalEntityTbCompanion c;
    c.fileName = e.fileName;
    c.fileType = e.fileType;
    c.fileSize = e.fileSize;
    c.webdavClientId = e.webdavClientId;
    c.panPath = e.panPath.value_or(QString());
    c.localPath = e.localPath.value_or(QString());
    c.timestamp = e.timestamp;
    return c;
}

} // namespace

const QString PanStateNotifier::kInterruptedText = QStringLiteral("程序在传输完成前退出，传输已中断");

// Built from the task's own copy of address and credentials, so it works even when the drive has
// since left the list or changed its password.
WebDavClient PanStateNotifier::clientOf(const PanIsolateData &task) const
{
    WebDavClient client(task.key, task.serverUrl, task.account, task.password);
    client.setStallTimeout(container().read(transferStallProvider));
    return client;
}

// The workers are created without a QObject parent, so this map owns them and they live until
// here.
PanStateNotifier::~PanStateNotifier() { qDeleteAll(m_handlers); }

QList<UserPanState> PanStateNotifier::build()
{
    // recover() below uses the DAO at once, so it must exist by then.
    m_dao = std::make_unique<PanEntityDao>(DatabaseHolder::get());
    m_pump.setInterval(kPumpIntervalMs);
    connect(&m_pump, &QTimer::timeout, this, &PanStateNotifier::pump);
    m_pump.start();
    recover();
    return {};
}

void PanStateNotifier::recover()
{
    // Asked before any transfer of this run is recorded: its answer comes first.
    m_dao->recover()
        .then(this,
              [this](const PanEntityDao::Recovered &found) {
                  // Each interrupted transfer comes back as an ended one with code -1, so the
                  // transfer list shows it as failed and cancelTransfer() finds nothing to stop.
                  auto &files = container().read(panFileStateProvider);
                  for (const PanLocalEntityTbData &row : found.interrupted) {
                      log.info(QStringLiteral("a transfer was under way when the program ended: ") +
                               toString(entityOf(row)));
                      files.addNewFile({entityOf(row), 0, row.isUpload, Resp{-1, kInterruptedText, false}});
                  }
                  // A drive may have reached status 5 before this answer came. Its call to
                  // removeLeftovers() then found an empty list, so the loop after this one calls
                  // it again.
                  for (const PanLocalEntityTbData &row : found.leftovers)
                      m_leftovers[row.webdavClientId].append({row.id, row.uploadLeftover});
                  // the drives that already answered
                  for (const UserPanState &drive : state())
                      if (drive.status == 5 && m_leftovers.contains(drive.data.uuid))
                          removeLeftovers(drive.data.uuid);
              })
        .onFailed(this, [](const std::exception &e) {
            log.warning(QStringLiteral("The drive transfers of the last run could not be read"),
                        QString::fromUtf8(e.what()));
        });
}

// Runs at most one round per drive: m_removing holds the key until the round is over. Without a
// client the list stays in m_leftovers for a later call.
void PanStateNotifier::removeLeftovers(const QString &key)
{
    if (m_removing.contains(key) || !m_leftovers.contains(key))
        return;
    const auto client = getWebDavClient(key);
    if (!client)
        return;
    auto round = std::make_shared<LeftoverRound>();
    // Taking the list out of the map lets uploads that fail during the round add to a new list
    // there, which this round neither sees nor overwrites.
    round->todo = m_leftovers.take(key);
    m_removing.insert(key);
    removeNextLeftover(key, *client, round);
}

void PanStateNotifier::removeNextLeftover(const QString &key, WebDavClient client, std::shared_ptr<LeftoverRound> round)
{
    if (round->todo.isEmpty()) {
        // what could not be deleted now is tried when the drive next answers
        if (!round->kept.isEmpty())
            m_leftovers[key] += round->kept;
        m_removing.remove(key);
        return;
    }
    const Leftover next = round->todo.takeFirst();
    log.info(QStringLiteral("removing what a cut upload left: ") + next.path);
    client.getClient()
        .remove(next.path)
        .then(this,
              [this, key, client, round, next] {
                  // The file is already gone from the server at this point, so a failed write is
                  // only logged and the round goes on.
                  m_dao->clearLeftover(next.id).onFailed(this, [](const Error &e) {
                      log.warning(QStringLiteral("A removed leftover was not noted"), e.message());
                      // A handler of onFailed must return a value of the future's type; nothing
                      // reads this one.
                      return 0;
                  });
                  removeNextLeftover(key, client, round);
              })
        .onFailed(this, [this, key, client, round, next](const std::exception &e) {
            log.warning(QStringLiteral("What a cut upload left stays for now: ") + next.path,
                        QString::fromUtf8(e.what()));
            round->kept.append(next);
            removeNextLeftover(key, client, round);
        });
}

// Edits a copy of the list and publishes it whole, so listeners see one change. A key that is no
// longer listed changes nothing, which lets late answers for a removed drive arrive without harm
// to the list.
template <class F>
void PanStateNotifier::changeEntry(const QString &key, F &&edit)
{
    auto list = state();
    for (auto &entry : list) {
        if (entry.data.uuid == key) {
            edit(entry);
            setState(list);
            return;
        }
    }
}

void PanStateNotifier::fetchPanList()
{
    KvrApi::getUserPanList().then(this, [this](const Resp &resp) {
        if (!resp.isSuccess()) {
            log.info(QStringLiteral("获取网盘列表失败：") + resp.msg);
            return;
        }
        firstInit(resp.dataAs<QList<UserPanInfo>>());
    });
}

void PanStateNotifier::firstInit(const QList<UserPanInfo> &list)
{
    auto persistence = container().read(persistenceProvider);
    QList<UserPanState> next;
    for (const UserPanInfo &info : list) {
        std::optional<QString> password;
        try {
            password = persistence->getPanPass(info.uuid);
        } catch (const Error &e) {
            // only this drive stays locked
            log.warning(QStringLiteral("The stored password of a drive cannot be read"), e.message());
        }
        next.append({info, 0, password});
    }
    // The list must be published before the loop below, because refreshState() looks each drive up
    // in the state.
    setState(next);
    for (const UserPanInfo &info : list)
        refreshState(info.uuid);
}

// The status becomes 1 without a password and 2 when no client can be made. Otherwise it is 3
// while the server is asked, then 5 for code 0 and 4 for any other code.
QFuture<void> PanStateNotifier::refreshState(const QString &key)
{
    const auto entry = getPanSate(key);
    if (!entry)
        return QtFuture::makeReadyFuture();
    if (!entry->password) {
        changeEntry(key, [](UserPanState &s) { s.status = 1; });
        return QtFuture::makeReadyFuture();
    }
    const auto client = getWebDavClient(key);
    if (!client) {
        changeEntry(key, [](UserPanState &s) { s.status = 2; });
        return QtFuture::makeReadyFuture();
    }
    changeEntry(key, [](UserPanState &s) { s.status = 3; });
    return client->isOnline().then(this, [this, key, client](const Resp &resp) {
        changeEntry(key, [&resp](UserPanState &s) { s.status = resp.code == 0 ? 5 : 4; });
        if (resp.code == 0)
            removeLeftovers(key);
    });
}

void PanStateNotifier::setPanPass(const QString &key, const QString &password)
{
    if (!getPanSate(key))
        return;
    // The password goes into the state before refreshState() runs, since that reads it from there
    // and would otherwise set status 1 again.
    changeEntry(key, [&password](UserPanState &s) { s.password = password; });
    container().read(persistenceProvider)->setPanPass(key, password);
    refreshState(key);
}

std::optional<QString> PanStateNotifier::getPanPass(const QString &key) const
{
    const auto entry = getPanSate(key);
    return entry ? entry->password : std::nullopt;
}

std::optional<UserPanState> PanStateNotifier::getPanSate(const QString &key) const
{
    for (const auto &entry : state()) {
        if (entry.data.uuid == key)
            return entry;
    }
    return std::nullopt;
}

QString PanStateNotifier::driveName(const QString &key) const
{
    const auto entry = getPanSate(key);
    return entry ? entry->data.displayName() : QString();
}

// Only switches between 4 and 5: a success turns 4 into 5, a failure 5 into 4. A drive at 0 to 3,
// such as one still being checked, keeps its status.
void PanStateNotifier::noteListing(const QString &key, bool answered)
{
    const auto entry = getPanSate(key);
    const int from = answered ? 4 : 5;
    if (entry && entry->status == from)
        changeEntry(key, [answered](UserPanState &s) { s.status = answered ? 5 : 4; });
    if (answered)
        removeLeftovers(key);
}

std::optional<WebDavClient> PanStateNotifier::getWebDavClient(const QString &key) const
{
    const auto entry = getPanSate(key);
    auto client = entry ? entry->getClient() : std::nullopt;
    if (client)
        client->setStallTimeout(container().read(transferStallProvider));
    return client;
}

std::optional<WebDavClient> PanStateNotifier::getWebDavClient(const QString &key, const QString &password) const
{
    auto entry = getPanSate(key);
    if (!entry)
        return std::nullopt;
    // `entry` is a copy, so the given password serves this client alone and neither the state nor
    // the stored password changes.
    entry->password = password;
    auto client = entry->getClient();
    if (client)
        client->setStallTimeout(container().read(transferStallProvider));
    return client;
}

void PanStateNotifier::addUserPan(const UserPanInfo &info)
{
    auto list = state();
    list.append({info, 0, std::nullopt});
    setState(list);
}

void PanStateNotifier::updateUserPan(const UserPanInfo &info)
{
    auto list = state();
    for (auto &entry : list) {
        // Matched by `id`, not by the uuid used as key elsewhere. Only `data` is replaced; status
        // and password stay as they were.
        if (entry.data.id == info.id) {
            entry.data = info;
            setState(list);
            return;
        }
    }
}

void PanStateNotifier::deleteUserPan(const UserPanInfo &info)
{
    auto list = state();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].data.id == info.id) {
            // The key is copied out first, because removeAt() destroys the entry that holds it.
            const QString key = list[i].data.uuid;
            list.removeAt(i);
            setState(list);
            container().read(persistenceProvider)->removePanPass(key);
            container().read(panSelectProvider).dropListings(key);
            return;
        }
    }
}

void PanStateNotifier::clear()
{
    // The old list is kept aside, since the state is emptied before the listings are dropped.
    // Listeners of cleared() therefore find no drives left.
    const QList<UserPanState> gone = state();
    setState({});
    for (const UserPanState &drive : gone)
        container().read(panSelectProvider).dropListings(drive.data.uuid);
    emit cleared();
}

QFuture<void> PanStateNotifier::addSendEntry(const WebDavClient &client, PanLocalEntity entity)
{
    const auto drive = getPanSate(client.key());
    if (!drive)
        return QtFuture::makeReadyFuture();
    // The returned future ends when the transfer is recorded and dispatched, not when the file has
    // arrived.
    return addEntry(*drive, std::move(entity), true);
}

QFuture<void> PanStateNotifier::addDownloadEntry(const WebDavClient &client, const DavEntry &entry)
{
    const auto drive = getPanSate(client.key());
    if (!drive)
        return QtFuture::makeReadyFuture();
    // one download of a file at a time: a second press while it is recorded,
    // waits or runs adds nothing
    const QString running = downloadKey(client.key(), entry.path);
    if (m_downloads.contains(running)) {
        log.info(QStringLiteral("the file is already being downloaded: ") + entry.path);
        return QtFuture::makeReadyFuture();
    }
    // only the last component, so the file lands directly in the receive folder
    const QString name = QFileInfo(entry.name).fileName();
    const QString localPath = QDir(getUserFileSaveDir(container())).filePath(name);
    log.info(QStringLiteral("download file save to ") + localPath);
    PanLocalEntity entity{
        0, entry.name, entry.mimeType, entry.size, client.key(), entry.path, localPath, QDateTime::currentDateTime()};
    // Entered before the database is asked, so a second press during that write is caught too.
    // Each way out must take it away again through downloadEnded(): a locked drive, a failed
    // record, a cancel while waiting, or the worker's answer. One that forgets would block the
    // file until the program ends.
    m_downloads.insert(running);
    return addEntry(*drive, entity, false).onFailed(this, [this, entity](const std::exception &) {
        downloadEnded(entity);
        // Passes the failure on, so the caller's future fails as well.
        throw;
    });
}

// The drive is part of the key, so the same path on two drives counts as two downloads: drive "u1"
// and "/a.txt" give "u1", a line break, "/a.txt".
QString PanStateNotifier::downloadKey(const QString &driveKey, const QString &panPath)
{
    return driveKey + '\n' + panPath;
}

void PanStateNotifier::downloadEnded(const PanLocalEntity &entity)
{
    m_downloads.remove(downloadKey(entity.webdavClientId, entity.panPath.value_or(QString())));
}

QFuture<void> PanStateNotifier::addEntry(const UserPanState &drive, PanLocalEntity entity, bool isUpload)
{
    const auto serverUrl = drive.serverUrl();
    if (!serverUrl || !drive.password) {
        log.warning(QStringLiteral("A transfer was asked of a locked drive or one without an address"));
        if (!isUpload)
            downloadEnded(entity);
        return QtFuture::makeReadyFuture();
    }
    const UserPanInfo info = drive.data;
    const QString password = *drive.password;
    // The record's local path is written when the transfer has ended well:
    // until then (and for good after a failure or a cancel) the record is no
    // file of this device, for the drive listing and the file manager alike.
    // It is under way until it ends; an upload's hidden name on the server is
    // kept with it before anything goes there, so that what a cut one leaves
    // is found again, whatever cut it (the program's end too).
    PanLocalEntityTbCompanion record = companionOf(entity);
    // Only the stored record is blank. `entity` keeps its local path, which the task carries and
    // onAnswer() writes back after a success.
    record.localPath = QString();
    record.isUpload = isUpload;
    record.underWay = true;
    const QString tempPath = isUpload ? DavConnection::uploadTempPath(entity.panPath.value_or(QString())) : QString();
    record.uploadLeftover = tempPath;
    return m_dao->addRecord(record).then(
        this, [this, info, serverUrl, password, entity, isUpload, tempPath](qint64 id) mutable {
            // The database id names the transfer from here on, in the file state, the progress
            // reports and a cancel. It must be set before the entity is copied into either of the
            // next two calls.
            entity.id = id;
            container().read(panFileStateProvider).addNewFile({entity, 0, isUpload, std::nullopt});
            PanIsolateData task = PanIsolateData::fromPanData(info, *serverUrl, password, entity, isUpload);
            // The worker gets the same hidden name that was stored with the record, so what it
            // leaves can be found by that record.
            task.tempPath = tempPath;
            dispatch(task);
        });
}

// Creates the worker for a key on first use and keeps it for later tasks, so its signals are
// connected once. A null answer means the worker is busy, not that something failed.
PanFileHandler *PanStateNotifier::getAvailableFileHandler(const QString &workerKey)
{
    PanFileHandler *handler = m_handlers.value(workerKey);
    if (!handler) {
        handler = new PanFileHandler(container().read(transferStallProvider));
        m_handlers.insert(workerKey, handler);
        connect(handler, &PanFileHandler::progressed, this, [this, handler](double fraction) {
            // The id is read from the current task at each report, as one worker serves many
            // transfers in turn.
            container().read(panFileStateProvider).setFilePercent(handler->task()->entity.id, fraction);
        });
        connect(handler, &PanFileHandler::answered, this,
                [this, handler](const Resp &resp) { onAnswer(handler, resp); });
    }
    return handler->busy() ? nullptr : handler;
}

void PanStateNotifier::dispatch(const PanIsolateData &task)
{
    if (PanFileHandler *handler = getAvailableFileHandler(task.workerKey()))
        handler->addTask(task);
    else
        m_pending.append(task);
    emit transfersChanged();
}

void PanStateNotifier::pump()
{
    // Each waiting transfer whose worker is free goes, the oldest first: one
    // that waits for a busy (or stalled) endpoint holds back none of another's.
    bool moved = false;
    // `i` moves on only when a task stays, because removal shifts the next one into its place.
    // With A1, A2, B1 waiting and both workers free, A1 goes, A2 finds A busy and stays at index
    // 0, and B1 goes from index 1.
    for (qsizetype i = 0; i < m_pending.size();) {
        const PanIsolateData task = m_pending[i];
        PanFileHandler *handler = getAvailableFileHandler(task.workerKey());
        if (!handler) {
            ++i;
            continue;
        }
        log.info(QStringLiteral("add new upload task, data is : ") + task.describe());
        m_pending.removeAt(i);
        handler->addTask(task);
        moved = true;
    }
    if (moved)
        emit transfersChanged();
}

void PanStateNotifier::onAnswer(PanFileHandler *handler, const Resp &resp)
{
    // Copied, so that the rest does not depend on what the worker holds while signals are emitted
    // below.
    const PanIsolateData task = *handler->task();
    auto &files = container().read(panFileStateProvider);
    const qint64 id = task.entity.id;
    if (!task.isUpload)
        downloadEnded(task.entity);
    emit transfersChanged();
    // What a failed upload left under its hidden name stays to be deleted
    // once its drive answers again.
    const QString leftover =
        resp.code != 0 && task.isUpload && resp.data.typeId() == QMetaType::QString ? resp.data.toString() : QString();
    // A string in `resp.data` means two things: the hidden name left on the server after a failed
    // upload, or the final local path after a successful download. On failure `localPath` stays
    // without a value, so the record gains no local copy.
    std::optional<QString> localPath;
    if (resp.code == 0) {
        // a download names its file in the receive folder when it ends
        PanLocalEntity entity = task.entity;
        if (!task.isUpload && resp.data.typeId() == QMetaType::QString) {
            entity.localPath = resp.data.toString();
            files.setFileEntity(id, entity);
        }
        localPath = entity.localPath.value_or(QString());
    }
    m_dao->setEnded(id, localPath, leftover).onFailed(this, [](const Error &e) {
        log.warning(QStringLiteral("The end of a transfer was not stored"), e.message());
        return 0;
    });
    // Also kept in memory, so the next successful check or listing of the drive removes it without
    // waiting for a restart.
    if (!leftover.isEmpty())
        m_leftovers[task.key].append({id, leftover});
    files.setFileResult(id, resp);
    if (resp.code == 0) {
        const QString panPath = task.entity.panPath.value_or(QString());
        // "/docs/a.txt" gives "/docs", without the trailing slash.
        const QString folder = panPath.left(panPath.lastIndexOf('/'));
        auto &browse = container().read(panSelectProvider);
        // An upload can add a folder below the shown one, which refreshAfterUpload() looks for. A
        // download adds nothing to the server, so its folder is listed again only if it is the one
        // shown, to pick up the new local copy.
        if (task.isUpload)
            browse.refreshAfterUpload(clientOf(task), folder);
        else
            browse.selectCurrent(clientOf(task), folder);
        return;
    }
    showToast(failureText(task, resp));
}

QString PanStateNotifier::failureText(const PanIsolateData &task, const Resp &resp)
{
    QString error = resp.msg;
    QString leftover;
    // Cuts the note about a leftover from the message, so that the rest can equal a known error
    // text exactly. The cancelled, forbidden and general sentences put it back at their end.
    if (const qsizetype at = error.indexOf(kDavLeftoverText); at >= 0) {
        leftover = error.mid(at);
        error.truncate(at);
    }
    if (resp.code == -2)
        return leftover.isEmpty() ? QStringLiteral("任务被取消") : QStringLiteral("任务被取消") + leftover;
    // The answer is compared by its wording, not by an ErrorKind, so these branches work only
    // while the message is exactly what errorText() returns here.
    if (error == errorText(ErrorKind::exists) || error == errorText(ErrorKind::folderExists))
        return QStringLiteral("%1“%2”，未上传").arg(error, task.entity.fileName);
    if (error == errorText(ErrorKind::notAllowed))
        return (task.isUpload ? QStringLiteral("文件上传被禁止，请检查webdav设置")
                              : QStringLiteral("文件下载被禁止，请检查webdav设置")) +
            leftover;
    return (task.isUpload ? QStringLiteral("文件上传异常：") : QStringLiteral("文件下载异常：")) + error + leftover;
}

// Looks for the transfer in three places in turn: among the ended ones, in the waiting list, and
// at the workers. An unknown id does nothing.
void PanStateNotifier::cancelTransfer(qint64 recordId)
{
    // An ended transfer has nothing to cancel; a cancelled one says so again.
    if (const auto file = container().read(panFileStateProvider).getPanFileState(recordId); file && file->result) {
        if (file->result->code == -2)
            showToast(QStringLiteral("任务已被取消"));
        return;
    }
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        if (m_pending[i].entity.id == recordId) {
            log.info(QStringLiteral("cancel a waiting transfer: ") + m_pending[i].describe());
            const PanIsolateData task = m_pending.takeAt(i);
            if (!task.isUpload)
                downloadEnded(task.entity);
            // it never started: nothing of it is on the server
            m_dao->setEnded(recordId, std::nullopt, QString()).onFailed(this, [](const Error &e) {
                log.warning(QStringLiteral("The end of a transfer was not stored"), e.message());
                return 0;
            });
            emit transfersChanged();
            // No worker will answer for a waiting task, so its result is set here; a running one
            // gets its result through onAnswer().
            container()
                .read(panFileStateProvider)
                .setFileResult(recordId, Resp{-2, errorText(ErrorKind::cancelled), false});
            return;
        }
    }
    for (PanFileHandler *handler : std::as_const(m_handlers)) {
        if (handler->task() && handler->task()->entity.id == recordId) {
            if (handler->busy() || handler->cancelled())
                handler->cancelTask();
            return;
        }
    }
}

bool PanStateNotifier::isRunning(qint64 recordId) const
{
    for (const PanFileHandler *handler : m_handlers) {
        // Holding a task does not prove that it runs, so busy() is asked as well.
        if (handler->busy() && handler->task() && handler->task()->entity.id == recordId)
            return true;
    }
    return false;
}

// Busy workers plus waiting tasks: two busy and three waiting give 5.
int PanStateNotifier::transfersUnderWay() const
{
    int running = 0;
    for (const PanFileHandler *handler : m_handlers)
        running += handler->busy() ? 1 : 0;
    return running + int(m_pending.size());
}

bool PanStateNotifier::isQueued(qint64 recordId) const
{
    return std::any_of(m_pending.cbegin(), m_pending.cend(),
                       [recordId](const PanIsolateData &task) { return task.entity.id == recordId; });
}

std::optional<qint64> PanStateNotifier::runningTransfer(const QString &key) const
{
    const auto entry = getPanSate(key);
    const auto url = entry ? entry->serverUrl() : std::nullopt;
    if (!url)
        return std::nullopt;
    // This key must be built just as PanIsolateData::workerKey() builds it, or the lookup finds
    // nothing. It names address and account rather than the drive, so drives that have both in
    // common share a worker, and the id may belong to the other's transfer.
    const PanFileHandler *handler = m_handlers.value(*url + '#' + entry->data.account);
    if (!handler || !handler->busy() || !handler->task())
        return std::nullopt;
    return handler->task()->entity.id;
}

} // namespace kvr
